// The image-receiving server's test double (see README.md).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "acq/imageserver/Channel.h"

using namespace imageserver;

namespace {

// Settings filled from the command line. With the defaults, shortPixels, statuses and newImage
// change nothing, and finish sends the closing status after method 16.
struct Options {
    std::string socket, calls;
    std::set<int> ready;
    int rows = 64, columns = 48, shortPixels = 0, dieIn = 0, oversizeIn = 0;
    std::vector<std::pair<int, std::string>> statuses;
    bool newImage = false, finish = true;
};

// Builds one line of the call log: the number, then each value after a space. Strings are quoted
// but not escaped, and byte arrays show only their size, so a message 15 holding the integer 4
// becomes "15 4".
std::string Describe(const Message& m) {
    std::ostringstream out;
    out << m.number;
    for (const Value& v : m.values) {
        out << ' ';
        if (const auto* s = std::get_if<std::int16_t>(&v)) out << *s;
        else if (const auto* l = std::get_if<std::int32_t>(&v)) out << *l;
        else if (const auto* t = std::get_if<std::string>(&v)) out << '"' << *t << '"';
        else out << "bytes:" << std::get<std::vector<std::uint8_t>>(v).size();
    }
    return out.str();
}

// Built one by one: g++ 12 misjudges variants in an initialiser list.
template <typename... T>
std::vector<Value> Values(T&&... values) {
    // The comma fold runs left to right, so the values keep the order of the arguments.
    std::vector<Value> out;
    (out.emplace_back(std::forward<T>(values)), ...);
    return out;
}

// Puts the zero result in front, so callers pass only the out values; an empty list sends the
// result alone.
bool Reply(Channel& c, std::uint16_t method, std::vector<Value> values) {
    std::vector<Value> all;
    all.emplace_back(std::int32_t{0});  // S_OK, then the out values
    for (Value& v : values) all.push_back(std::move(v));
    std::string why;
    return c.Send({Kind::Reply, method, std::move(all)}, why);
}

void Event(Channel& c, std::uint16_t number, std::vector<Value> values) {
    std::string why;
    c.Send({Kind::Event, number, std::move(values)}, why);
}

// Writes straight to the descriptor, past Channel::Send, so that deliberately broken frames can go
// out.
void SendRaw(Channel& c, const std::vector<std::uint8_t>& bytes) {
    if (::write(c.Fd(), bytes.data(), bytes.size()) < 0) std::perror("write");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The first test guarantees that argv[++i] exists; the second lets the two flags without a
    // value stand last. A trailing "--rows" with no value ends the loop and keeps the default.
    for (int i = 1; i + 1 < argc || (i < argc && (std::strcmp(argv[i], "--new-image") == 0 ||
                                                  std::strcmp(argv[i], "--no-finish") == 0));
         ++i) {
        const std::string a = argv[i];
        if (a == "--new-image") { o.newImage = true; continue; }
        if (a == "--no-finish") { o.finish = false; continue; }
        const std::string v = argv[++i];
        if (a == "--socket") o.socket = v;
        else if (a == "--calls") o.calls = v;
        else if (a == "--rows") o.rows = std::stoi(v);
        else if (a == "--columns") o.columns = std::stoi(v);
        else if (a == "--short-pixels") o.shortPixels = std::stoi(v);
        else if (a == "--die-in") o.dieIn = std::stoi(v);
        else if (a == "--oversize-in") o.oversizeIn = std::stoi(v);
        else if (a == "--ready") {
            std::istringstream list(v);
            for (std::string n; std::getline(list, n, ',');) o.ready.insert(std::stoi(n));
        } else if (a == "--status") {
            const auto colon = v.find(':');
            // Splits at the first colon only: "2:a:b" gives type 2 and text "a:b", and a bare "2"
            // gives an empty text.
            o.statuses.emplace_back(std::stoi(v.substr(0, colon)), colon == std::string::npos ? "" : v.substr(colon + 1));
        }
    }
    std::string why;
    auto listener = Listener::Listen(o.socket, why);
    if (!listener) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    // Printed only once the socket listens, and flushed because output to a pipe would otherwise
    // stay in the buffer while a parent process waits for it.
    std::printf("listening\n");
    std::fflush(stdout);
    auto client = listener->Accept(60000, why);
    if (!client) return 3;
    std::ofstream calls;
    if (!o.calls.empty()) calls.open(o.calls, std::ios::app);
    // All zeros until a method 12 message brings a record; method 14 sends it back.
    std::vector<std::uint8_t> record(306, 0);
    int lastIndex = -1;
    while (true) {
        Message m;
        if (client->Receive(m, 600000, why) != Received::Message) return 0;
        // Logged and flushed before any answer, so the line survives even the _exit below, which
        // flushes no streams.
        if (calls.is_open()) calls << Describe(m) << std::endl;
        const int method = m.number;
        if (method == o.dieIn) {
            // The 4096-byte array makes the frame long enough that cutting it in half leaves the
            // reply unfinished when the process ends.
            auto frame = Encode({Kind::Reply, m.number, Values(std::int32_t{0}, std::vector<std::uint8_t>(4096, 7))});
            frame.resize(frame.size() / 2);
            SendRaw(*client, frame);
            ::_exit(9);
        }
        if (method == o.oversizeIn) {
            auto frame = Encode({Kind::Reply, m.number, Values(std::int32_t{0})});
            // Overwrites the four bytes at offset 4 with a length one above kMaxBody, while the
            // rest of the frame stays short. No regular reply follows.
            const std::uint32_t huge = kMaxBody + 1;
            std::memcpy(frame.data() + 4, &huge, 4);
            SendRaw(*client, frame);
            continue;
        }
        switch (method) {
        case 1: case 2: case 3: case 12: case 13: case 16:
            if (method == 12)
                if (const auto* r = ValueAt<std::vector<std::uint8_t>>(m, 2); r && r->size() >= 306)
                    std::copy(r->begin(), r->begin() + 306, record.begin());
            // This zero is an out value behind the result that Reply adds. The reply goes out
            // before the events below, so the client reads it first.
            Reply(*client, m.number, Values(std::int32_t{0}));
            if (method == 12 || method == 3) {
                for (const auto& [type, text] : o.statuses) Event(*client, kOnStatus, Values(std::int32_t{type}, text));
                if (method == 12 && o.newImage) Event(*client, kOnNewImage, Values(std::int32_t{1}, std::int32_t{2}));
            }
            if (method == 16 && o.finish)
                Event(*client, kOnStatus, Values(std::int32_t{3}, std::string("Server processing complete")));
            break;
        case 4:
            Reply(*client, m.number, Values(std::int32_t{0}));
            break;
        case 6: case 8:
            Reply(*client, m.number, {});
            break;
        case 15: {
            const auto* index = ValueAt<std::int32_t>(m, 0);
            // Remembered because method 14 derives its pixels from it; -1 stands for a missing
            // index or one of another type.
            lastIndex = index ? *index : -1;
            Reply(*client, m.number, Values(std::int32_t{o.ready.count(lastIndex) ? 0 : 1}));
            break;
        }
        case 14: {
            // Patches a copy, so the stored record stays as received. Rows and columns go in low
            // byte first: 300 rows become 44 and 1.
            std::vector<std::uint8_t> out = record;
            out[292] = static_cast<std::uint8_t>(o.rows);
            out[293] = static_cast<std::uint8_t>(o.rows >> 8);
            out[294] = static_cast<std::uint8_t>(o.columns);
            out[295] = static_cast<std::uint8_t>(o.columns >> 8);
            const std::size_t size = static_cast<std::size_t>(o.rows) * o.columns * 2;
            // The comparison keeps the unsigned subtraction from wrapping. 64 rows of 48 columns
            // need 6144 bytes, and shortPixels of 100 leaves 6044.
            std::vector<std::uint8_t> pixels(size > static_cast<std::size_t>(o.shortPixels) ? size - o.shortPixels : 0);
            for (std::size_t k = 0; k + 1 < pixels.size(); k += 2) {
                // The index shifts the pattern, so images differ, and the mask below keeps 12
                // bits: the first sample of index 5 is 5000, stored as 904.
                const auto sample = static_cast<std::uint16_t>((k / 2) * 97 + lastIndex * 1000);
                pixels[k] = static_cast<std::uint8_t>(sample);
                pixels[k + 1] = static_cast<std::uint8_t>((sample >> 8) & 0x0F);
            }
            Reply(*client, m.number, Values(std::move(out), std::move(pixels)));
            break;
        }
        default: {
            std::string ignored;
            // Sent without Reply, which would put a zero result first; this code is E_NOTIMPL.
            client->Send({Kind::Reply, m.number, Values(static_cast<std::int32_t>(0x80004001))}, ignored);
        }
        }
    }
}
