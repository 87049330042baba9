// wsdcm: tries the workstation DICOM toolkit by hand.
//   wsdcm lookup gggg,eeee ...     value representation and name from the
//                                  dictionary beside the program
//   wsdcm pdu FILE                 dumps the upper-layer PDUs stored in a file
//   wsdcm dump [--full] FILE       lists a DICOM file (meta header and data
//                                  set) in dcmdump's line form; --full
//                                  prints every value whole, as dcmdump +L
//   wsdcm convert [--implicit|--explicit|--big] IN OUT
//                                  writes IN again as a Part-10 file in the
//                                  given coding (explicit VR little endian by
//                                  default; compressed frames stay compressed)
//   wsdcm associate | accept ...     network commands (NetworkCommands.h)
//   wsdcm serve | echo | store | find | move | get ...
//                                  DIMSE commands (DimseCommands.h)
//   wsdcm anonymize | place | query ...
//                                  study-record commands (RecordCommands.h)
//   wsdcm db add | import | find | count | rebuild ...
//                                  study-database commands (DatabaseCommands.h)
//   wsdcm compress | decompress | pixeq ...
//                                  pixel codec commands (CodecCommands.h)
//   wsdcm qr | worklist | text | hl7 ...
//                                  archive-service commands (ArchiveCommands.h)
// Options: --dict PATH uses another dictionary file. `wsdcm COMMAND --help`
// prints the options of one command (Usage.cpp).

#include "ArchiveCommands.h"
#include "CodecCommands.h"
#include "DimseCommands.h"
#include "DumpWriter.h"
#include "NetworkCommands.h"
#include "DatabaseCommands.h"
#include "RecordCommands.h"
#include "Usage.h"
#include "ws/dicomnet/AAssociateRQ.h"
#include "ws/dicomnet/ControlPDUs.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomnet/PDataTF.h"
#include "ws/dicomdata/RTC.h"
#include "toolcli/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ws;

namespace {

// The second string is the whole program's help text, shared by Usage(), the answer to an unknown
// command and toolcli::Run in main. It is kept by hand, apart from the dispatch in RunCommand, so
// a new command has to be entered in both. Continuation lines start with seven spaces, the width
// of "usage: ".
const toolcli::Program kProgram{
    "wsdcm",
    "wsdcm [--dict PATH] lookup gggg,eeee ...\n"
    "       wsdcm pdu FILE\n"
    "       wsdcm dump [--full] FILE\n"
    "       wsdcm convert [--implicit|--explicit|--big] IN OUT\n"
    "       wsdcm anonymize IN OUT [--settings FILE|FOLDER | --key -]\n"
    "       wsdcm place FILE FOLDER\n"
    "       wsdcm query --level L [--root patient|study|patient-study] [--return-keys] [Key=Value ...]\n"
    "       wsdcm associate --to AET@HOST:PORT --sop UID [--sop UID ...] [--aet TITLE] [--ts UID ...]\n"
    "       wsdcm accept --port P [--aet TITLE] [--peer AET[@HOST] ...] [--bind ADDR] [--ts-level N] [--once]\n"
    "       wsdcm serve --aet TITLE --port P --db DIR [--kind file|sqlite|pg] [--peer AET[@HOST[:PORT]] ...]\n"
    "                   [--bind ADDR] [--ts-level N] [--log-level errors|summaries|everything] [--log-names]\n"
    "                   [--max-associations N] [--worklist]\n"
    "       wsdcm echo --to AET@HOST:PORT [--aet TITLE]\n"
    "       wsdcm store --to AET@HOST:PORT [--aet TITLE] FILE|FOLDER ...\n"
    "       wsdcm find --to AET@HOST:PORT [--aet TITLE] --level L [--root R] [Key=Value ...]\n"
    "       wsdcm move --to AET@HOST:PORT [--aet TITLE] --dest AET --level L [--root R] [Key=Value ...]\n"
    "       wsdcm get --to AET@HOST:PORT [--aet TITLE] --out DIR --level L [--root R] [Key=Value ...]\n"
    "       (network commands take --log FILE for the toolkit's log)\n"
    "       wsdcm compress [--near N] [--interleave 0|1|2] rle|jpegls|jpegls-near|jpeg-lossless|jpeg-sv1|UID IN OUT\n"
    "       wsdcm decompress IN OUT\n"
    "       wsdcm pixeq [--tolerance N] A B\n"
    "       wsdcm db add|import|find|count|rebuild --folder F [--kind K] ...\n"
    "       wsdcm qr find|retrieve|move|tasks --db DIR --archive AET ...\n"
    "       wsdcm worklist post|list --db DIR [FILE]\n"
    "       wsdcm text --db DIR [--url PORT[@ARCHIVE]] [--worklist PORT] [--orders PORT] [--watch FOLDER] ...\n"
    "       wsdcm hl7 send HOST[:PORT] FILE\n"
    "       wsdcm COMMAND --help shows the options of a command (wsdcm db ACTION --help for the database)"};

int Usage() { return toolcli::PrintUsage(kProgram); }

// A value representation is packed into 16 bits with its first letter in the high byte: 0x504E
// splits into 0x50 'P' and 0x4E 'N' and gives "PN". Zero stands for no known representation and
// prints as "--", which keeps the column two characters wide.
std::string VRText(std::uint16_t vr) {
    if (!vr) return "--";
    return {static_cast<char>(vr >> 8), static_cast<char>(vr & 0xFF)};
}

// Takes the tags in order and stops at the first bad one with status 1, so results for the tags
// before it are already on standard output. A dictionary without a table brings only a warning;
// the lookups still run.
int Lookup(const std::string& dictPath, int argc, char** argv) {
    RTC rtc(true, dictPath.c_str());
    if (!rtc.HasTable()) std::fprintf(stderr, "wsdcm: no dictionary at %s\n", dictPath.c_str());
    for (int i = 0; i < argc; ++i) {
        unsigned group = 0, element = 0;
        // Both halves are read as hexadecimal and leading zeros may be left out: "8,5" is printed
        // as (0008,0005). The range test has to come before the casts below, which would cut 10010
        // down to 0010 and look up another tag.
        if (std::sscanf(argv[i], "%x,%x", &group, &element) != 2 || group > 0xFFFF || element > 0xFFFF) {
            std::fprintf(stderr, "wsdcm: not a tag: %s\n", argv[i]);
            return 1;
        }
        char name[65];
        std::uint16_t vr = rtc.Lookup(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(element), name, 64);
        std::printf("(%04X,%04X) %s %s\n", group, element, VRText(vr).c_str(), name);
    }
    return 0;
}

// Shared by the request and accept dumps, since both PDUs carry the same user information item. It
// finishes the single line begun here, so optional parts are added with a leading comma and only
// when present.
void DumpUserInformation(const UserInformation& u) {
    std::printf("  user information: maximum length %u, implementation %s", u.maximumLength.maximumLength,
                u.implementationClass.text);
    if (u.implementationVersion.text[0]) std::printf(" \"%s\"", u.implementationVersion.text);
    if (u.asyncWindow.present)
        std::printf(", async window %u/%u", u.asyncWindow.maximumInvoked, u.asyncWindow.maximumPerformed);
    for (auto* n = u.roleSelections.First(); n; n = n->next)
        std::printf(", role %s SCU %u SCP %u", n->element.sopClass.text, n->element.scuRole, n->element.scpRole);
    std::printf(", %u extended, %d unknown sub-items\n", u.extended.Count(), u.unknownSubItems);
}

// Whatever was parsed is printed even if Read fails, with "(malformed)" at the end of the first
// line, so a damaged request can still be examined. The returned flag feeds the exit status of
// DumpPDUs.
bool DumpRequest(Buffer& in) {
    AAssociateRQ rq;
    bool ok = rq.Read(in);
    std::printf("A-ASSOCIATE-RQ length %u, called \"%s\", calling \"%s\", context %s%s\n", rq.pduLength,
                rq.calledTitle, rq.callingTitle, rq.applicationContext.name.text, ok ? "" : " (malformed)");
    for (auto* n = rq.presentationContexts.First(); n; n = n->next) {
        std::printf("  context %u: %s\n", n->element.presentationContextID, n->element.abstractSyntax.name.text);
        for (auto* t = n->element.transferSyntaxes.First(); t; t = t->next)
            std::printf("    %s\n", t->element.name.text);
    }
    DumpUserInformation(rq.userInformation);
    return ok;
}

bool DumpAccept(Buffer& in) {
    AAssociateAC ac;
    bool ok = ac.Read(in);
    std::printf("A-ASSOCIATE-AC length %u, called \"%s\", calling \"%s\"%s\n", ac.pduLength, ac.calledTitle,
                ac.callingTitle, ok ? "" : " (malformed)");
    // Each context is listed with its result code, refused ones too; in the DICOM standard 0 means
    // accepted.
    for (auto* n = ac.acceptedContexts.First(); n; n = n->next)
        std::printf("  context %u: result %u, %s\n", n->element.presentationContextID, n->element.result,
                    n->element.transferSyntax.name.text);
    DumpUserInformation(ac.userInformation);
    return ok;
}

// The PDataTF comes from the caller because it carries state from one call to the next:
// remainingLength tells DumpPDUs whether the same PDU still has PDVs to read.
bool DumpData(Buffer& in, PDataTF& p) {
    bool ok = p.Read(in);
    // A PDV's length counts its context ID and control byte, so 2 is taken off to show the
    // payload: a length of 102 prints as 100 bytes. Lengths of 2 or less print 0.
    std::printf("P-DATA-TF length %u, last PDV: context %u, control 0x%02X, %u bytes%s%s\n", p.pduLength,
                p.pdvContextID, p.pdvControl, p.pdvLength > 2 ? p.pdvLength - 2 : 0,
                p.complete ? ", message complete" : "", ok ? "" : " (malformed)");
    // A finished message is dropped from the buffer, so that the fragments of the next one do not
    // pile up behind it.
    if (p.complete) p.data.Skip(p.data.BytesIn());
    return ok;
}

// The type indexes kNames directly, so it must be 3, 5, 6 or 7, as the caller's test ensures. A
// value above 7 would read past the table, and the other slots are empty strings.
bool DumpFourByte(Buffer& in, std::uint8_t type) {
    static const char* const kNames[] = {"", "", "", "A-ASSOCIATE-RJ", "", "A-RELEASE-RQ", "A-RELEASE-RP", "A-ABORT"};
    FourBytePDU pdu(type);
    bool ok = pdu.Read(in);
    std::printf("%s: %u %u %u %u%s\n", kNames[type], pdu.field[0], pdu.field[1], pdu.field[2], pdu.field[3],
                ok ? "" : " (malformed)");
    return ok;
}

// Reads the whole file into memory and then takes PDUs off it one after another until the input
// runs out. The status is 0 only if each PDU was read well; one malformed PDU makes it 1 without
// ending the loop by itself.
int DumpPDUs(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "wsdcm: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Tested before the allocation because malloc(0) may return null, which would report an empty
    // file as lack of memory.
    if (bytes.empty()) {
        std::fprintf(stderr, "wsdcm: %s holds no PDU\n", path);
        return 1;
    }
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (!copy) {
        std::fprintf(stderr, "wsdcm: out of memory for %s\n", path);
        return 1;
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    // Upper-layer PDUs carry their lengths in big-endian order, whatever the coding of the data
    // sets inside them. No free() of the copy follows in this function; from here on the bytes are
    // reached only through the buffer.
    MemoryBuffer in(copy, bytes.size(), true, kBigEndian);
    // Lives outside the loop so that a P-DATA-TF with several PDVs can be continued on the next
    // pass.
    PDataTF data;
    bool ok = true;
    for (;;) {
        std::uint8_t type = 0;
        // Cleared on each pass so that the test after the type byte sees only a failure of that
        // read, which is the normal end of the file.
        in.ClearInputFailure();
        // A type byte is there only at the start of a PDU. While remainingLength is not zero the
        // next bytes are another PDV of the same P-DATA-TF, so the type is set by hand; reading
        // one would swallow the first byte of that PDV.
        if (data.remainingLength == 0) in.ReadByte(type);
        else type = PDataTF::kPDUType;
        if (in.InputFailed()) break;
        // The &= keeps an earlier failure: once ok is false, later good PDUs cannot turn the exit
        // status back to 0.
        if (type == AAssociateRQ::kPDUType) ok &= DumpRequest(in);
        else if (type == AAssociateAC::kPDUType) ok &= DumpAccept(in);
        else if (type == PDataTF::kPDUType) ok &= DumpData(in, data);
        else if (type == 0x03 || (type >= 0x05 && type <= 0x07)) ok &= DumpFourByte(in, type);
        else {
            std::printf("unknown PDU type 0x%02X: stop\n", type);
            return 1;
        }
        if (in.InputFailed()) break;
    }
    return ok ? 0 : 1;
}

// "wsdcm: FILE: cause": a file that cannot be opened says why, one that can
// says what the coder found wrong with it.
void ReportReadFailure(const char* path, int coderError) {
    // Opening the file a second time tells the two causes apart, and a failed fopen sets errno
    // afresh for the message in the other branch.
    if (std::FILE* probe = std::fopen(path, "rb")) {
        std::fclose(probe);
        std::fprintf(stderr, "wsdcm: %s: %s\n", path, CoderErrorText(coderError));
    } else {
        std::fprintf(stderr, "wsdcm: %s: %s\n", path, std::strerror(errno));
    }
}

bool LoadDataSet(const char* path, DICOMDataObject& dataSet) {
    DICOMCoder coder;
    if (coder.ReadFile(path, &dataSet, false)) return true;
    ReportReadFailure(path, coder.errorCode);
    return false;
}

// An option where a file is expected is a mistyped option, not a file.
bool IsOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// Reads the file itself instead of through LoadDataSet because the printer also needs the stream
// layout, which has to be attached to the coder before reading.
int Dump(int argc, char** argv) {
    bool full = argc == 2 && std::strcmp(argv[0], "--full") == 0;
    // The count is tested first, so argv[argc - 1] is not touched when there are no arguments.
    // "--full" alone has the right count for a file but is caught by IsOption; two arguments not
    // starting with "--full" fail the count.
    if (argc != (full ? 2 : 1) || IsOption(argv[argc - 1])) return wsdcm::PrintCommandUsage("dump");
    const char* path = argv[argc - 1];
    DICOMDataObject dataSet;
    StreamLayout layout;
    DICOMCoder coder;
    // Must come before ReadFile: the layout is recorded during the read, and PrintFile then takes
    // the meta header from it. It is declared ahead of the coder and so outlives it.
    coder.RecordLayout(&layout);
    if (!coder.ReadFile(path, &dataSet, false)) {
        ReportReadFailure(path, coder.errorCode);
        return 1;
    }
    wsdcm::DumpWriter(stdout, full, &layout).PrintFile(dataSet, layout.meta);
    return 0;
}

// At most one coding option is accepted, and only in front of the file names. Each match moves i
// past it, so "--big --implicit IN OUT" leaves three arguments instead of two and is answered with
// the usage.
int Convert(int argc, char** argv) {
    int code = kCodingExplicitLittle;
    int i = 0;
    if (i < argc && std::strcmp(argv[i], "--implicit") == 0) code = kCodingImplicitLittle, ++i;
    else if (i < argc && std::strcmp(argv[i], "--big") == 0) code = kCodingExplicitBig, ++i;
    else if (i < argc && std::strcmp(argv[i], "--explicit") == 0) ++i;
    if (argc - i != 2) return wsdcm::PrintCommandUsage("convert");
    DICOMDataObject dataSet;
    if (!LoadDataSet(argv[i], dataSet)) return 1;
    DICOMCoder coder;
    if (coder.WriteFileInCoding(argv[i + 1], &dataSet, code)) return 0;
    // If the coder recorded no error of its own, the cause is taken from errno, for example a
    // folder that cannot be written to.
    std::fprintf(stderr, "wsdcm: %s: cannot be written (%s)\n", argv[i + 1],
                 coder.errorCode == kCoderNoError ? std::strerror(errno) : CoderErrorText(coder.errorCode));
    return 1;
}

}  // namespace

// Finds the command word, sets up what the commands share and offers the word to one command
// family after another. The return value is the exit status.
int RunCommand(int argc, char** argv) {
    std::string dictPath = DefaultDictionaryPath().string();
    int i = 1;
    // The option counts only as the first argument and with a value after it. A "--dict" with
    // nothing behind it is not skipped and becomes the command word.
    if (i + 1 < argc && std::strcmp(argv[i], "--dict") == 0) {
        dictPath = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return Usage();
    // After the increment, argv + i and argc - i are the command's own arguments, without its
    // name.
    std::string command = argv[i++];
    // A command line the command cannot use is answered with its own usage.
    const std::string named = wsdcm::CommandOf(argc, argv);
    // Falls back to the usage of the whole program when the command line names no command that has
    // a usage of its own.
    auto usage = [&named] { return named.empty() ? Usage() : wsdcm::PrintCommandUsage(named); };
    // lookup and pdu are handled ahead of the shared setup: lookup opens its own dictionary on the
    // same path, and pdu needs neither dictionary nor codecs.
    if (command == "lookup") return i < argc ? Lookup(dictPath, argc - i, argv + i) : usage();
    if (command == "pdu") return i + 1 == argc && !IsOption(argv[i]) ? DumpPDUs(argv[i]) : usage();
    // The toolkit is given the address of this local object, so it must stay alive while a command
    // runs. Keep it in this function's scope, not in an inner block or helper.
    RTC dictionary(true, dictPath.c_str());
    SetDictionary(&dictionary);
    // Recompression, and objects sent in another syntax than they are
    // stored in, use the toolkit's own codecs.
    InstallPixelCodecs();
    if (command == "dump") return Dump(argc - i, argv + i);
    if (command == "convert") return Convert(argc - i, argv + i);
    // The family calls share one convention: a negative result means the command is not theirs and
    // the next family is asked, 2 means its arguments cannot be used and brings the usage, and
    // anything else is the exit status. A command name known to two families would go to the one
    // asked first.
    int result = wsdcm::RunCodecCommand(command, argc - i, argv + i);
    if (result >= 0) return result == 2 ? usage() : result;
    result = wsdcm::RunDimseCommand(command, argc - i, argv + i);
    if (result >= 0) return result == 2 ? usage() : result;
    result = wsdcm::RunNetworkCommand(command, argc - i, argv + i);
    if (result >= 0) return result == 2 ? usage() : result;
    result = wsdcm::RunRecordCommand(command, argc - i, argv + i);
    if (result >= 0) return result == 2 ? usage() : result;
    result = wsdcm::RunDatabaseCommand(command, argc - i, argv + i);
    if (result >= 0) return result == 2 ? usage() : result;
    result = wsdcm::RunArchiveCommand(command, argc - i, argv + i);
    if (result >= 0) return result == 2 ? usage() : result;
    // Reached only when each family has returned a negative result.
    return toolcli::BadArgument(kProgram, command, "unknown command");
}

int main(int argc, char** argv) {
    // "wsdcm COMMAND --help" is answered with that command's options, as
    // every DCMTK tool answers with its own.
    const std::string command = wsdcm::CommandOf(argc, argv);
    // Answered before RunCommand, so help needs no dictionary and starts no command. Without a
    // recognised command the request is left to toolcli::Run.
    if (!command.empty() && toolcli::AsksForHelp(argc, argv)) return wsdcm::PrintCommandHelp(command);
    return toolcli::Run(kProgram, argc, argv, [&] { return RunCommand(argc, argv); });
}
