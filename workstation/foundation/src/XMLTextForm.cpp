#include "XMLTextForm.h"

namespace ws::xmltext {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
// Nesting deeper than this is refused: a peer's message must not be able to
// exhaust the stack of the thread that parses it.
constexpr int kMaxDepth = 256;

constexpr std::size_t npos = std::string_view::npos;

struct Entity {
    char c;
    std::string_view text;
};
constexpr Entity kEntities[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};

void BreakLine(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += kLineBreak;
}

void WriteNode(XMLNode& node, std::string& out) {
    const char* name = node.Name();
    if (node.Count() > 0) {
        if (!name) return;
        BreakLine(out);
        out.append("<").append(name).append(">").append(kLineBreak);
        for (auto* n = node.First(); n; n = n->next) WriteNode(*n->element, out);
        BreakLine(out);
        out.append("</").append(name).append(">").append(kLineBreak);
    } else if (name && node.Value()) {
        out.append("<").append(name).append("=\"");
        out.append(EscapeValue(*node.ValueText())).append("\">");
    }
}

std::size_t FindIn(std::string_view text, char c, std::size_t from, std::size_t end) {
    std::size_t p = text.find(c, from);
    return p < end ? p : npos;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}
    int Elements(std::size_t start, std::size_t end, XMLNode& parent, int depth);

private:
    bool Quoted(std::size_t from, std::size_t end, std::size_t& q1, std::size_t& q2) const;
    std::size_t Leaf(std::size_t lt, std::size_t gt, std::size_t eq, std::size_t end,
                     XMLNode& parent);
    std::size_t Element(std::size_t lt, std::size_t gt, std::size_t end, XMLNode& parent,
                        int depth);
    std::size_t MatchingClose(std::string_view name, std::size_t from, std::size_t end) const;
    void Append(XMLNode& parent, std::string_view name, std::string_view value) {
        std::string n(name);
        std::string v = UnescapeValue(value);
        parent.AppendChild(n.c_str(), v.data(), static_cast<long>(v.size()));
    }

    std::string_view text_;
};

// The first pair of double quotes from `from`; false when the closing one is
// missing before end.
bool Parser::Quoted(std::size_t from, std::size_t end, std::size_t& q1, std::size_t& q2) const {
    q1 = text_.find('"', from);
    if (q1 == npos) return false;
    q2 = FindIn(text_, '"', q1 + 1, end);
    return q2 != npos;
}

// "<name=\"value\">"; returns where parsing goes on, or npos.
std::size_t Parser::Leaf(std::size_t lt, std::size_t gt, std::size_t eq, std::size_t end,
                         XMLNode& parent) {
    std::string_view name = text_.substr(lt + 1, eq - lt - 1);
    std::size_t q1 = text_.find('"', lt);
    if (q1 != npos && q1 < gt) {
        std::size_t q2 = FindIn(text_, '"', q1 + 1, end);
        if (q2 == npos) return npos;
        // The tag ends after the closing quote, so a legacy value holding a
        // raw '>' is read whole.
        std::size_t close = FindIn(text_, '>', q2 + 1, end);
        if (close == npos) return npos;
        Append(parent, name, text_.substr(q1 + 1, q2 - q1 - 1));
        return close + 1;
    }
    std::size_t next = FindIn(text_, '<', gt + 1, end);
    if (next == npos) next = end;
    Append(parent, name, text_.substr(gt + 1, next - gt - 1));
    return gt + 1;
}

// One pass over the tags after the opening one, counting nested openings of
// the same name, so a deeply nested text costs linear time per level.
std::size_t Parser::MatchingClose(std::string_view name, std::size_t from,
                                  std::size_t end) const {
    std::string open = "<" + std::string(name) + ">";
    std::string close = "</" + std::string(name) + ">";
    int depth = 1;
    for (std::size_t pos = FindIn(text_, '<', from, end); pos != npos;) {
        std::string_view rest = text_.substr(pos, end - pos);
        if (rest.starts_with(close)) {
            if (--depth == 0) return pos;
            pos += close.size();
        } else if (rest.starts_with(open)) {
            ++depth;
            pos += open.size();
        } else {
            ++pos;
        }
        pos = FindIn(text_, '<', pos, end);
    }
    return npos;
}

// "<name>" ... "</name>" holding children or a text.
std::size_t Parser::Element(std::size_t lt, std::size_t gt, std::size_t end, XMLNode& parent,
                            int depth) {
    std::string_view name = text_.substr(lt + 1, gt - lt - 1);
    if (name.empty() || depth >= kMaxDepth) return npos;
    std::size_t close = MatchingClose(name, gt + 1, end);
    if (close == npos) return npos;
    std::size_t after = close + name.size() + 3;
    if (FindIn(text_, '<', gt + 1, close) != npos) {
        std::string n(name);
        XMLNode* node = parent.AppendChild(n.c_str(), nullptr);
        return Elements(gt + 1, close, *node, depth + 1) > 0 ? after : npos;
    }
    std::size_t q1, q2;
    if (FindIn(text_, '"', gt + 1, close) != npos) {
        if (!Quoted(gt + 1, close, q1, q2)) return npos;
        Append(parent, name, text_.substr(q1 + 1, q2 - q1 - 1));
    } else {
        Append(parent, name, text_.substr(gt + 1, close - gt - 1));
    }
    return after;
}

int Parser::Elements(std::size_t start, std::size_t end, XMLNode& parent, int depth) {
    int count = 0;
    for (std::size_t pos = start;;) {
        std::size_t lt = FindIn(text_, '<', pos, end);
        if (lt == npos) return count;
        std::size_t gt = FindIn(text_, '>', lt + 1, end);
        if (gt == npos) return -1;
        std::size_t eq = FindIn(text_, '=', lt + 1, gt);
        pos = eq != npos ? Leaf(lt, gt, eq, end, parent) : Element(lt, gt, end, parent, depth);
        if (pos == npos) return -1;
        ++count;
    }
}

}  // namespace

std::string EscapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        bool replaced = false;
        for (const Entity& e : kEntities) {
            if (c == e.c) {
                out += e.text;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += c;
    }
    return out;
}

// Only the four entities the writer makes are decoded; any other '&' is kept
// as it stands (values written before escaping existed).
std::string UnescapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        bool decoded = false;
        if (value[i] == '&') {
            for (const Entity& e : kEntities) {
                if (value.substr(i, e.text.size()) == e.text) {
                    out += e.c;
                    i += e.text.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += value[i++];
    }
    return out;
}

void Write(XMLNode& root, std::string& out) {
    for (auto* n = root.First(); n; n = n->next) WriteNode(*n->element, out);
}

int Parse(std::string_view text, XMLNode& root) {
    return Parser(text).Elements(0, text.size(), root, 0);
}

void StripComments(std::string& text) {
    for (std::size_t pos = 0;;) {
        std::size_t a = text.find("/*", pos);
        std::size_t b = text.find("*/", pos);
        if (a == npos || b == npos || a > b) return;
        text.erase(a, b + 2 - a);
        pos = a;
    }
}

}  // namespace ws::xmltext
