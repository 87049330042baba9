/*
 * Holds the help text of the program's commands in one constant table and finds the command a
 * command line names. CommandOf reduces the arguments to a name from the table, or to an empty
 * string. That name is what PrintCommandHelp and PrintCommandUsage expect: they look it up again
 * through CommandUsage and print the text to stdout with status 0, or to stderr with status 2.
 * There is no changing state, so the functions may be called in any order.
 */
#include "Usage.h"

#include <cstdio>
#include <cstring>

namespace wsdcm {
namespace {

// One row of the help table. Both pointers refer to string literals, so rows need no cleanup and
// the table can be built at compile time.
struct Usage {
    // The name as CommandUsage compares it: exact and case-sensitive. An action of db has its own
    // row under two words with a single space, as in "db add", because CommandOf joins the two
    // arguments that way.
    const char* command;
    // The synopsis comes first, without the word "usage:", which the print functions put before
    // it. Further lines are part of the same literal, each ended by a newline within it.
    const char* text;
};

// These blocks are macros and not constants because the compiler joins only neighbouring string
// literals; a const char* could not be pasted into a row's text. The text before a block has to
// end in a newline, or the block's first option would continue that line. This one serves the
// commands that call a remote node directly: associate, echo, store, find, move and get. A change
// here shows in the help of all six.
#define WSDCM_NODE_LINES                                                                          \
    "  --to AET@HOST:PORT  the node asked (its title at most 16 characters)\n"                      \
    "  --aet TITLE         the calling title (WSDCM by default, at most 16 characters)\n"         \
    "  --log FILE          the toolkit's log of the run (everything is logged)\n"
// Shared by query, qr, find, move, get, db find and db count, so the wording has to hold for all
// of them. The keys named here are those SetQueryKey accepts, and the levels those of ParseLevel;
// a new range or level there needs a word here too.
#define WSDCM_KEY_LINES                                                                           \
    "  --level L           PATIENT, STUDY, SERIES or IMAGE\n"                                     \
    "  --root R            patient, study (default) or patient-study\n"                           \
    "  Key=Value           a key: a database column (PatName, SerModality, ...), a DICOM keyword\n" \
    "                      (PatientName, Modality, ...), or a range of StudyDate, StudyTime,\n"   \
    "                      PatientBirthDate, PatientBirthTime (20240101-20241231)\n"
// Shared by db and its five actions. The serve row describes --kind in its own words, so a change
// to the kinds has to be made in both places.
#define WSDCM_DB_LINES                                                                            \
    "  --folder F          the database folder (made when missing, but not its parent folders)\n" \
    "  --kind K            sqlite (default: DCMDBase.db in F), file (the flat record file), or pg\n" \
    "                      (PostgreSQL: the ODBC connection string comes from the environment\n"  \
    "                      variable WSDCM_DB_CONNECTION, so that no password shows in the\n"      \
    "                      process list)\n"

// A row here is what makes a command known to CommandOf; a name without one comes back as an empty
// string. The order of the rows has no effect on the search, since no name occurs twice. Within a
// row only the comma after the name separates the two fields, and the literals after it run
// together into one text. The db row lists its actions briefly, and the rows "db add" to "db
// rebuild" give each action its own help. A new action needs a line in the first and a row of its
// own.
constexpr Usage kUsages[] = {
    {"lookup",
     "wsdcm [--dict PATH] lookup gggg,eeee ...\n"
     "  the value representation and name of each tag in the data dictionary beside the\n"
     "  program (or PATH)"},
    {"pdu",
     "wsdcm pdu FILE\n"
     "  lists the upper-layer PDUs stored in FILE"},
    {"dump",
     "wsdcm dump [--full] FILE\n"
     "  lists a DICOM file (meta header and data set) in dcmdump's line form\n"
     "  --full              every value whole, as dcmdump +L"},
    {"convert",
     "wsdcm convert [--implicit|--explicit|--big] IN OUT\n"
     "  writes IN again as a Part-10 file in the coding given (explicit VR little endian by\n"
     "  default; compressed frames stay compressed)"},
    {"anonymize",
     "wsdcm anonymize IN OUT [--settings FILE|FOLDER | --key -]\n"
     "  de-identifies IN into OUT along the DICOM Basic Application Level Confidentiality\n"
     "  Profile; identifiers, names and UIDs are keyed with the site's secret, so that the\n"
     "  same input gives the same output at one site\n"
     "  --settings FILE     the key of a study database's settings (its dbaseInf.dat, or the one\n"
     "                      in the database folder given)\n"
     "  --key -             the key from the first line of standard input (typed without echo on\n"
     "                      a terminal); a key is never taken from the command line\n"
     "  without either, a random key of this run: values then match only within the run"},
    {"place",
     "wsdcm place FILE FOLDER\n"
     "  files the object under a database folder as the study database does and prints its path"},
    {"query",
     "wsdcm query --level L [--root patient|study|patient-study] [--return-keys] [Key=Value ...]\n"
     "  prints the C-FIND identifier of a query (without --return-keys the C-MOVE identifier,\n"
     "  with its hidden keys)\n" WSDCM_KEY_LINES},
    {"associate",
     "wsdcm associate --to AET@HOST:PORT --sop UID [--sop UID ...] [--aet TITLE] [--ts UID ...]\n"
     "                [--log FILE]\n"
     "  opens an association proposing the SOP classes (with the transfer syntaxes given),\n"
     "  prints the answer and releases\n" WSDCM_NODE_LINES},
    {"accept",
     "wsdcm accept --port P [--aet TITLE] [--peer AET[@HOST] ...] [--bind ADDR] [--ts-level N]\n"
     "             [--once] [--log FILE]\n"
     "  accepts associations called TITLE (WSDCM by default) and prints each negotiation\n"
     "  --peer AET[@HOST]   a calling title accepted (from HOST only, when given); without\n"
     "                      --peer every calling title is accepted\n"
     "  --bind ADDR         the address listened on (127.0.0.1 by default; 0.0.0.0: every\n"
     "                      interface)\n"
     "  --ts-level N        the transfer-syntax accept level\n"
     "  --once              ends after the first association"},
    {"serve",
     "wsdcm serve --aet TITLE --port P --db DIR [--kind file|sqlite|pg] [--peer AET[@HOST[:PORT]] ...]\n"
     "            [--bind ADDR] [--ts-level N] [--log FILE] [--log-level errors|summaries|everything]\n"
     "            [--log-names] [--max-associations N] [--worklist]\n"
     "  answers C-ECHO, C-STORE, C-FIND, C-MOVE and C-GET from the study database in DIR until\n"
     "  SIGINT or SIGTERM; the nodes it serves are the database's stored node list (aelist.dat)\n"
     "  and the peers given, which join the list for this run only\n"
     "  --aet TITLE         the title it answers to (at most 16 characters)\n"
     "  --port P            the port it listens on\n"
     "  --db DIR            the study database folder (made when missing, but not its parent\n"
     "                      folders)\n"
     "  --kind K            the database's kind, as for wsdcm db: sqlite (default), pg (the\n"
     "                      connection from WSDCM_DB_CONNECTION) or file (the flat record file);\n"
     "                      a kind that cannot be had is an error, never the flat file instead\n"
     "  --peer AET[@HOST[:PORT]]\n"
     "                      a node that may store, query and retrieve; bound to HOST when given;\n"
     "                      PORT is where it takes C-MOVEs (104 by default)\n"
     "  --bind ADDR         the address listened on (127.0.0.1 by default; 0.0.0.0: every\n"
     "                      interface)\n"
     "  --ts-level N        the transfer-syntax accept level (the database settings' level,\n"
     "                      \"PresentationContextAccept.TSAcceptLevel\", by default; the settings'\n"
     "                      \"AbstractSyntax.StandardOnly\" applies too)\n"
     "  --log FILE          the toolkit's log of the run\n"
     "  --log-level L       errors; summaries (default): each message and a summary of each\n"
     "                      object; everything: every element of every object\n"
     "  --log-names         the log shows person names (left out by default)\n"
     "  --max-associations N\n"
     "                      associations served at once (32 by default); one more is refused\n"
     "                      as a transient local limit\n"
     "  --worklist          answers modality worklist C-FINDs from the worklist of DIR (mwl.dat,\n"
     "                      as wsdcm worklist and wsdcm text keep it)"},
    {"qr",
     "wsdcm qr find|retrieve|move --db DIR [--kind K] --archive AET[@HOST:PORT] [--aet TITLE]\n"
     "                            [--root R] [--level L] [--dest AET] [--task] [Key=Value ...]\n"
     "wsdcm qr tasks --db DIR [--kind K] [--aet TITLE] [--wait SECONDS]\n"
     "  the query/retrieve engine of the study database in DIR against a node of its list\n"
     "  find                the answers of a search (cut to the levels the node's root has), one a line\n"
     "  retrieve            brings the objects into the database (C-GET, or C-MOVE to this node\n"
     "                      when the node is set to move as get)\n"
     "  move                sends them from the archive to --dest, a node of the list\n"
     "  tasks               runs the tasks of the task file (DIR/tasks.dat) until none is left\n"
     "                      or --wait seconds (600 by default) pass; what is left is saved\n"
     "  --archive AET       a node of the database's list, or AET@HOST:PORT for this run only\n"
     "  --aet TITLE         this node's title for the run (entry 0 of the list by default)\n"
     "  --task              a retrieve or move is put in the task file (from now for 20\n"
     "                      minutes) instead of being run\n" WSDCM_KEY_LINES},
    {"worklist",
     "wsdcm worklist post --db DIR FILE\n"
     "wsdcm worklist list --db DIR\n"
     "  the workstation's modality worklist of DIR (mwl.dat)\n"
     "  post                merges the entries of FILE (XML, as the worklist server takes them:\n"
     "                      \"<nR=...>\", items of \"MWLRecord\") into the worklist; an entry\n"
     "                      needs a patient ID and name, a modality, a station and a birth date\n"
     "  list                one line per entry"},
    {"text",
     "wsdcm text --db DIR [--kind K] [--aet TITLE] [--url PORT[@ARCHIVE]] [--worklist PORT]\n"
     "           [--orders PORT] [--watch FOLDER] [--subfolders] [--bind ADDR] [--allow ADDR ...]\n"
     "           [--results HOST[:PORT]]\n"
     "  the workstation's text interfaces over the study database in DIR until SIGINT or SIGTERM\n"
     "  --url PORT[@ARCHIVE]  study requests (pi=, pn=, pd=, su=, sa=, sd=, si=) answered from the\n"
     "                      database, or fetched from ARCHIVE, a node of its list\n"
     "  --worklist PORT     worklist posts, merged into DIR/mwl.dat\n"
     "  --orders PORT       HL7 orders, acknowledged and kept in DIR/orders.dat\n"
     "  --watch FOLDER      files dropped into FOLDER are imported (--subfolders: its subfolders too)\n"
     "  --bind ADDR         the address listened on (127.0.0.1 by default)\n"
     "  --allow ADDR        a peer address served besides 127.0.0.1; no other peer is answered\n"
     "  --results HOST[:PORT]\n"
     "                      the ordering system's result port (8004 without a port)"},
    {"hl7",
     "wsdcm hl7 send HOST[:PORT] FILE\n"
     "  sends the HL7 message of FILE (one segment a line) over MLLP to HOST (port 8004 by\n"
     "  default) and prints the acknowledgement's MSA-1 and MSA-2; exit status 0 for \"AA\""},
    {"echo",
     "wsdcm echo --to AET@HOST:PORT [--aet TITLE] [--log FILE]\n"
     "  a C-ECHO; prints the final status and exits 0 for success, 1 otherwise\n" WSDCM_NODE_LINES},
    {"store",
     "wsdcm store --to AET@HOST:PORT [--aet TITLE] [--log FILE] FILE|FOLDER ...\n"
     "  sends every file (folders: every DICOM file in them) on one association\n" WSDCM_NODE_LINES},
    {"find",
     "wsdcm find --to AET@HOST:PORT [--aet TITLE] [--log FILE] --level L [--root R] [Key=Value ...]\n"
     "  a C-FIND; prints each match and the final status\n" WSDCM_NODE_LINES WSDCM_KEY_LINES},
    {"move",
     "wsdcm move --to AET@HOST:PORT [--aet TITLE] [--log FILE] --dest AET --level L [--root R]\n"
     "           [Key=Value ...]\n"
     "  a C-MOVE to the node AET; prints the final status and the counts\n" WSDCM_NODE_LINES WSDCM_KEY_LINES},
    {"get",
     "wsdcm get --to AET@HOST:PORT [--aet TITLE] [--log FILE] --out DIR --level L [--root R]\n"
     "          [Key=Value ...]\n"
     "  a C-GET; the objects are written into DIR by SOP instance UID\n" WSDCM_NODE_LINES WSDCM_KEY_LINES},
    {"compress",
     "wsdcm compress [--near N] [--interleave 0|1|2] [--quality Q] SYNTAX IN OUT\n"
     "  codes the pixel data of IN in SYNTAX: rle, jpegls, jpegls-near, jpeg-lossless (any\n"
     "  predictor), jpeg-sv1, jpeg-baseline (8-bit samples; quality Q, 90 by default),\n"
     "  jpeg2000 (reversible), jpeg2000-lossy (the rate Q / 100, 10 by default), or a\n"
     "  transfer syntax UID; zip packs the whole file as entry \"t\" of a ZIP archive"},
    {"decompress",
     "wsdcm decompress IN OUT\n"
     "  writes IN with native pixel data (explicit VR little endian); a ZIP archive IN\n"
     "  gives its entry 0"},
    {"pixeq",
     "wsdcm pixeq [--tolerance N] A B\n"
     "  compares the samples of two files (decoded, in their stored bits): exit 0 when equal\n"
     "  (within N), 1 when not"},
    {"db",
     "wsdcm db add|import|find|count|rebuild --folder F [--kind K] ...\n"
     "  the study database in a folder; wsdcm db ACTION --help shows each\n"
     "  wsdcm db add     --folder F [--kind K] FILE ...\n"
     "  wsdcm db import  --folder F [--kind K] [--where-they-lie] PATH\n"
     "  wsdcm db find    --folder F [--kind K] --level L [Key=Value ...]\n"
     "  wsdcm db count   --folder F [--kind K] [--level L] [Key=Value ...]\n"
     "  wsdcm db rebuild --folder F [--kind K]\n" WSDCM_DB_LINES},
    {"db add",
     "wsdcm db add --folder F [--kind K] FILE ...\n"
     "  stores a copy of each file in the database\n" WSDCM_DB_LINES},
    {"db import",
     "wsdcm db import --folder F [--kind K] [--where-they-lie] PATH\n"
     "  imports every DICOM file of a folder tree\n"
     "  --where-they-lie    records the files where they are instead of storing copies\n" WSDCM_DB_LINES},
    {"db find",
     "wsdcm db find --folder F [--kind K] --level L [Key=Value ...]\n"
     "  lists the matches at the level, sorted, one per line\n" WSDCM_DB_LINES WSDCM_KEY_LINES},
    {"db count",
     "wsdcm db count --folder F [--kind K] [--level L] [Key=Value ...]\n"
     "  the number of matches (of images without --level)\n" WSDCM_DB_LINES WSDCM_KEY_LINES},
    {"db rebuild",
     "wsdcm db rebuild --folder F [--kind K]\n"
     "  makes the database's rows again from its files\n" WSDCM_DB_LINES},
};

}  // namespace

// Returns the text itself, not a copy: it lives as long as the program and must not be freed. The
// result also serves as the test whether a name is known, which is how CommandOf uses it. For db
// actions the full name is needed: "db find" gives the database search, while "find" alone gives
// the C-FIND command.
const char* CommandUsage(const std::string& command) {
    for (const Usage& u : kUsages)
        if (command == u.command) return u.text;
    // An unknown name, the empty string included, gives null, which a caller has to test before
    // printing.
    return nullptr;
}

// Takes the program's whole argument list, with the program name at index 0, unlike
// RunRecordCommand, which gets only what follows the command. The result is a name with a row in
// the table or an empty string, so a caller can tell an unknown command by testing for empty.
std::string CommandOf(int argc, char** argv) {
    int i = 1;
    // A leading dictionary option and its path are stepped over: in "wsdcm --dict my.dic lookup
    // 0010,0010" the index goes from 1 to 3 and finds lookup. The option counts only in this first
    // place. Without a path after it nothing is skipped, and "--dict" itself is then looked up as
    // a command and not found.
    if (i + 1 < argc && std::strcmp(argv[i], "--dict") == 0) i += 2;
    // Reached with no arguments at all, or when the dictionary path was the last one; argv[i] must
    // not be read as a command then.
    if (i >= argc) return {};
    std::string command = argv[i];
    // The action is joined only if the pair has a row: "db add" becomes one name, while "db
    // --help" or a mistyped action falls through to the line below and gives plain "db", whose
    // help lists the actions. The count is tested first, so a lone "db" does not read past the
    // last argument.
    if (command == "db" && i + 1 < argc && CommandUsage(command + " " + argv[i + 1])) return command + " " + argv[i + 1];
    // Options and file names in the command's place have no row either, and end as an empty
    // string.
    return CommandUsage(command) ? command : std::string();
}

// For help that was asked for: it goes to stdout, where it can be paged or piped, and counts as
// success. The command must have a row, such as a name CommandOf returned that is not empty,
// because CommandUsage gives null otherwise and printf needs a real string for %s.
int PrintCommandHelp(const std::string& command) {
    std::printf("usage: %s\n", CommandUsage(command));
    return 0;
}

// For arguments that were wrong: the same text goes to stderr, so that it does not mix with a
// command's output. The same condition on the name holds as for PrintCommandHelp.
int PrintCommandUsage(const std::string& command) {
    std::fprintf(stderr, "usage: %s\n", CommandUsage(command));
    // The status that Anonymize, Place and Query also return for wrong arguments, distinct from 1
    // for work that failed.
    return 2;
}

}  // namespace wsdcm
