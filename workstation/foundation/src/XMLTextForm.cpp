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

// The first c in [from, end), or npos: a search never runs past its bound,
// so every byte of a text is looked at a bounded number of times.
std::size_t FindIn(std::string_view text, char c, std::size_t from, std::size_t end) {
    if (from >= end) return npos;
    std::size_t p = text.substr(from, end - from).find(c);
    return p == npos ? npos : from + p;
}

// One pass from the start to the end: each element reads up to its own
// closing tag, which ends the children's pass below it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}
    // Elements from pos into parent, until the end of the text or, when
    // `closing` is given, its closing tag (pos then points past it). The
    // number of elements, or -1.
    int Elements(std::size_t& pos, XMLNode& parent, int depth, std::string_view closing);

private:
    std::size_t Leaf(std::size_t lt, std::size_t gt, std::size_t eq, XMLNode& parent);
    std::size_t Element(std::size_t lt, std::size_t gt, XMLNode& parent, int depth);
    bool ClosesAt(std::size_t pos, std::string_view name) const {
        std::string_view rest = text_.substr(pos);
        return rest.size() >= name.size() + 3 && rest.substr(0, 2) == "</" &&
               rest.substr(2, name.size()) == name && rest[name.size() + 2] == '>';
    }
    void Append(XMLNode& parent, std::string_view name, std::string_view value) {
        std::string n(name);
        std::string v = UnescapeValue(value);
        parent.AppendChild(n.c_str(), v.data(), static_cast<long>(v.size()));
    }

    std::string_view text_;
};

// "<name=\"value\">"; returns where parsing goes on, or npos.
std::size_t Parser::Leaf(std::size_t lt, std::size_t gt, std::size_t eq, XMLNode& parent) {
    std::string_view name = text_.substr(lt + 1, eq - lt - 1);
    std::size_t q1 = FindIn(text_, '"', lt, gt);
    if (q1 != npos) {
        std::size_t q2 = FindIn(text_, '"', q1 + 1, text_.size());
        if (q2 == npos) return npos;
        // The tag ends after the closing quote, so a legacy value holding a
        // raw '>' is read whole.
        std::size_t close = FindIn(text_, '>', q2 + 1, text_.size());
        if (close == npos) return npos;
        Append(parent, name, text_.substr(q1 + 1, q2 - q1 - 1));
        return close + 1;
    }
    std::size_t next = FindIn(text_, '<', gt + 1, text_.size());
    if (next == npos) next = text_.size();
    Append(parent, name, text_.substr(gt + 1, next - gt - 1));
    return gt + 1;
}

// "<name>" ... "</name>" holding a text (nothing but text before the
// closing tag) or children.
std::size_t Parser::Element(std::size_t lt, std::size_t gt, XMLNode& parent, int depth) {
    std::string_view name = text_.substr(lt + 1, gt - lt - 1);
    if (name.empty() || depth >= kMaxDepth) return npos;
    std::size_t next = FindIn(text_, '<', gt + 1, text_.size());
    if (next == npos) return npos;
    if (ClosesAt(next, name)) {
        std::string_view body = text_.substr(gt + 1, next - gt - 1);
        std::size_t q1 = body.find('"');
        if (q1 != npos) {
            std::size_t q2 = body.find('"', q1 + 1);
            if (q2 == npos) return npos;
            body = body.substr(q1 + 1, q2 - q1 - 1);
        }
        Append(parent, name, body);
        return next + name.size() + 3;
    }
    std::string n(name);
    XMLNode* node = parent.AppendChild(n.c_str(), nullptr);
    std::size_t pos = gt + 1;
    return Elements(pos, *node, depth + 1, name) > 0 ? pos : npos;
}

int Parser::Elements(std::size_t& pos, XMLNode& parent, int depth, std::string_view closing) {
    int count = 0;
    for (;;) {
        std::size_t lt = FindIn(text_, '<', pos, text_.size());
        if (lt == npos) return closing.empty() ? count : -1;
        if (!closing.empty() && ClosesAt(lt, closing)) {
            pos = lt + closing.size() + 3;
            return count;
        }
        std::size_t gt = FindIn(text_, '>', lt + 1, text_.size());
        if (gt == npos) return -1;
        std::size_t eq = FindIn(text_, '=', lt + 1, gt);
        pos = eq != npos ? Leaf(lt, gt, eq, parent) : Element(lt, gt, parent, depth);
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
    std::size_t pos = 0;
    return Parser(text).Elements(pos, root, 0, {});
}

// Each cut takes the first "/*" and the first "*/" after the previous cut;
// the text is copied once around the cuts.
void StripComments(std::string& text) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t a = text.find("/*", pos);
        std::size_t b = text.find("*/", pos);
        if (a == npos || b == npos || a > b) break;
        out.append(text, pos, a - pos);
        pos = b + 2;
    }
    if (pos == 0) return;
    out.append(text, pos, npos);
    text = std::move(out);
}

}  // namespace ws::xmltext
