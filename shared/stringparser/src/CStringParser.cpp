/*
 * Splits text in two passes over the same Splitter code: Counter measures the fields and
 * characters, then Writer fills a single block of that size. Both passes must see the same text
 * and set, since Writer has no bounds check of its own. Fields are pointers into the block, so
 * they last until the next Parse or the parser's destruction.
 */
#include "stringparser/CStringParser.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace stringparser {

namespace {

// The pass that only measures: fields and the characters they need.
struct Counter {
    int fields = 0;
    std::size_t chars = 0;
    void Begin() { ++fields; }
    void Put(char) { ++chars; }
    // Counts the zero that Writer puts after each field.
    void End() { ++chars; }
};

// The pass that writes pointers and characters into the block.
struct Writer {
    const char** fields;
    char* out;
    int count = 0;
    void Begin() { fields[count++] = out; }
    void Put(char c) { *out++ = c; }
    void End() { *out++ = '\0'; }
};

class Splitter {
public:
    Splitter(const char* text, const SeparatorSet& set) : text_(text), set_(set) {}

    template <typename Sink>
    void Run(Sink& sink) {
        if (*text_ == '\0') return;
        pos_ = 0;
        inQuotes_ = false;
        // An opening quote at the very start is skipped here, before Field sees it, so it is
        // dropped even with keepQuotes set.
        if (set_.quote && text_[0] == set_.quote && text_[1] != '\0') {
            pos_ = 1;
            inQuotes_ = true;
        }
        for (;;) {
            sink.Begin();
            const bool endedBySeparatorAtEnd = Field(sink);
            sink.End();
            // Text remains only when Field stopped just past a separator, so another field
            // follows.
            if (text_[pos_] != '\0') continue;
            if (endedBySeparatorAtEnd && !set_.noTrailingEmpty) {
                sink.Begin();
                sink.End();
            }
            return;
        }
    }

private:
    // Copies one field; true when it ended at a separator that closed the text.
    template <typename Sink>
    bool Field(Sink& sink) {
        for (;;) {
            std::size_t escapes = 0;
            while (set_.escape && text_[pos_] == set_.escape) ++escapes, ++pos_;
            bool suppress = false;
            if (set_.quote && text_[pos_] == set_.quote) {
                // An even run of escapes leaves the quote active. Two escapes give one literal
                // escape and a working quote; three give one escape and a literal quote.
                if (escapes % 2 == 0) {
                    if (inQuotes_ && text_[pos_ + 1] == set_.quote) {
                        ++pos_;  // a doubled quote inside quotes: one literal quote
                    } else {
                        inQuotes_ = !inQuotes_;
                        suppress = !set_.keepQuotes;
                    }
                }
                escapes /= 2;  // an odd run leaves the quote as a literal
            }
            // Escapes not followed by a quote are written unhalved, including those at the end of
            // the text.
            for (std::size_t i = 0; i < escapes; ++i) sink.Put(set_.escape);
            if (text_[pos_] == '\0') return false;
            // Inside quotes a separator is ordinary text, so an unclosed quote runs the field on
            // to the end.
            if (!inQuotes_ && text_[pos_] == set_.separator) {
                ++pos_;
                while (set_.collapse && text_[pos_] == set_.separator) ++pos_;
                return text_[pos_] == '\0';
            }
            if (!suppress) sink.Put(text_[pos_]);
            ++pos_;
        }
    }

    const char* text_;
    const SeparatorSet& set_;
    std::size_t pos_ = 0;
    bool inQuotes_ = false;
};

}  // namespace

void CStringParser::Free() {
    block_.reset();
    fields_ = nullptr;
    count_ = 0;
}

int CStringParser::Parse(const char* text, const SeparatorSet& set) {
    Free();
    if (text == nullptr) return 0;
    Counter counter;
    Splitter(text, set).Run(counter);
    // One extra pointer holds the closing null. For "a,b," with kCommaQuoted that is 2 fields and
    // 4 characters: with 8-byte pointers, 24 + 4 = 28 bytes.
    const std::size_t pointerBytes = (static_cast<std::size_t>(counter.fields) + 1) * sizeof(const char*);
    block_.reset(new (std::nothrow) unsigned char[pointerBytes + counter.chars]);
    if (!block_) {
        errno = ENOMEM;  // the thread's "not enough memory"
        return 0;
    }
    fields_ = reinterpret_cast<const char**>(block_.get());
    Writer writer{fields_, reinterpret_cast<char*>(block_.get() + pointerBytes)};
    Splitter(text, set).Run(writer);
    fields_[writer.count] = nullptr;
    count_ = writer.count;
    return count_;
}

}  // namespace stringparser
