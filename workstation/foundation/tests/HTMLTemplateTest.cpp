/*
 * Checks how an XML object's values are filled into HTML templates read from a folder. A value
 * token is replaced by the escaped value, and an include token by another file, itself filled,
 * whose name is built from the token and its value. Each test writes its templates to a temporary
 * folder and compares the whole page, or its ends where the middle is left open. The last test
 * calls the token scanner directly on plain strings.
 */
#include "ws/foundation/XML.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::TempFolder;
using testing_support::WriteText;
using ws::XML;

// Turns a missing result into "<null>", which keeps it apart from a page that was filled but came
// out empty.
std::string Fill(XML& xml, const TempFolder& dir, const std::string& name) {
    std::optional<std::string> out = xml.FillHTMLTemplate(dir.Path(), dir / name);
    return out ? *out : "<null>";
}

TEST(HTMLTemplate, ValueTokens) {
    TempFolder dir;
    XML xml;
    xml.SetValue("Name", "<script>&\"'");
    xml.SetValue("Id", "42");
    struct Case {
        const char* tmpl;
        const char* filled;
    };
    // A token with no text before it ends the filling. In the fourth row the second token directly
    // follows the first, so the output stops at "a42" and even the final b is lost. An unclosed
    // token is kept as plain text.
    const Case cases[] = {
        {"no tokens here\n<p>&amp; # % * &</p>", "no tokens here\n<p>&amp; # % * &</p>"},
        {"<b>#%Name%#</b> and #%Missing%#.", "<b>&lt;script&gt;&amp;&quot;&#39;</b> and ."},
        {"#%Id%# starts the page", ""},           // no text before the first token
        {"a#%Id%##%Id%#b", "a42"},                // a token right after another
        {"id #%Id%# unclosed #%Id", "id 42 unclosed #%Id"},
        {"", ""},
    };
    for (const Case& c : cases) {
        WriteText(dir, "page.html", c.tmpl);
        EXPECT_EQ(Fill(xml, dir, "page.html"), c.filled) << c.tmpl;
    }
    EXPECT_EQ(Fill(xml, dir, "missing.html"), "<null>");
}

TEST(HTMLTemplate, IncludesChooseTheirFileByValue) {
    // The file for an include is the token's name, an underscore and the value, falling back to
    // the name with "_default". Col has neither file, so its brackets stay empty.
    TempFolder dir;
    WriteText(dir, "main.html", "[&*Row*&][&*Col*&]");
    WriteText(dir, "Row_study.html", "S:#%Name%#");
    WriteText(dir, "Row_default.html", "D");
    // Files that a value naming a path would reach.
    std::filesystem::create_directory(dir / "Row_..");
    WriteText(dir, "Row_../x.html", "OUTSIDE");
    std::filesystem::create_directory(dir / "Row_a");
    WriteText(dir, "Row_a/b.html", "OUTSIDE");
    struct Case {
        const char* row;  // null: no value
        const char* filled;
    };
    const Case cases[] = {
        {"study", "[S:N&amp;M][]"}, {"series", "[D][]"}, {nullptr, "[D][]"},
        {"../x", "[D][]"},          {"a/b", "[D][]"},    {"", "[D][]"},
    };
    for (const Case& c : cases) {
        XML xml;
        // The included file is filled from the same values, and its text is escaped once: N&M
        // appears as N&amp;M.
        xml.SetValue("Name", "N&M");
        if (c.row) xml.SetValue("Row", c.row);
        EXPECT_EQ(Fill(xml, dir, "main.html"), c.filled) << (c.row ? c.row : "(none)");
    }
    std::filesystem::remove(dir / "Row_default.html");
    XML xml;
    xml.SetValue("Row", "series");
    EXPECT_EQ(Fill(xml, dir, "main.html"), "[][]");
}

TEST(HTMLTemplate, ProgramIDChoosesTheTemplate) {
    TempFolder dir;
    WriteText(dir, "Viewer_tmpl.html", "viewer #%ProgramID%#.");
    XML xml;
    EXPECT_FALSE(xml.FillHTMLTemplate(dir.Path()));  // no "ProgramID"
    // The value selects Viewer_tmpl.html and also fills the token inside it.
    xml.SetValue("ProgramID", "Viewer");
    EXPECT_EQ(xml.FillHTMLTemplate(dir.Path()).value_or("<null>"), "viewer Viewer.");
    for (const char* bad : {"../Viewer", "a/b", "Viewer.x", ""}) {
        xml.SetValue("ProgramID", bad);
        EXPECT_FALSE(xml.FillHTMLTemplate(dir.Path())) << bad;
    }
}

// An include that reaches its own template ends at the nesting limit, and a
// page of many such includes in bounded work.
TEST(HTMLTemplate, SelfIncludingTemplatesStop) {
    TempFolder dir;
    WriteText(dir, "Loop_default.html", "L&*Loop*&");
    WriteText(dir, "main.html", "m&*Loop*&.");
    XML xml;
    // Each level adds one L before it includes itself again. The include at the limit yields
    // nothing, and the outer page goes on to its full stop.
    EXPECT_EQ(Fill(xml, dir, "main.html"), "m" + std::string(XML::kMaxIncludeDepth, 'L') + ".");
    std::string many;
    // Twenty self-includes per level would multiply to 20 to the power of the depth without a
    // bound on the work.
    for (int i = 0; i < 20; ++i) many += "x&*Many*&";
    WriteText(dir, "Many_default.html", many);
    WriteText(dir, "many.html", "m&*Many*&.");
    std::string filled = Fill(xml, dir, "many.html");
    EXPECT_EQ(filled.front(), 'm');
    EXPECT_EQ(filled.back(), '.');
}

// Output never exceeds the template's room: an include larger than what is
// left ends the filling before it.
TEST(HTMLTemplate, ReplacementsBeyondTheRoomEndTheFilling) {
    TempFolder dir;
    WriteText(dir, "Big_default.html", std::string(20000, 'b'));
    WriteText(dir, "main.html", "a&*Big*&c");
    XML xml;
    // The c after the include is missing too: filling stops at the point of overflow and does not
    // skip ahead. At 5000 characters the include fits and c follows.
    EXPECT_EQ(Fill(xml, dir, "main.html"), "a");
    WriteText(dir, "Big_default.html", std::string(5000, 'b'));
    EXPECT_EQ(Fill(xml, dir, "main.html"), "a" + std::string(5000, 'b') + "c");
}

// Returns 1 for a value token, 2 for an include and 0 for none, whichever token starts first from
// pos. In the first row the name starts at 4 and pos moves to 10, just past the closing mark.
TEST(HTMLTemplate, NextTemplateToken) {
    struct Case {
        const char* text;
        std::size_t from;
        int kind;
        const char* name;
        std::size_t after;
    };
    const Case cases[] = {
        {"ab#%Name%#cd", 0, 1, "Name", 10}, {"&*Inc*&", 0, 2, "Inc", 7},
        {"x&*A*& #%B%#", 0, 2, "A", 6},     {"x&*A*& #%B%#", 6, 1, "B", 12},
        {"#%open", 0, 0, nullptr, 0},       {"plain", 0, 0, nullptr, 0},
        {"#%%#", 0, 1, "", 4},
    };
    for (const Case& c : cases) {
        std::size_t pos = c.from, start = 0, length = 0;
        int kind = XML::NextTemplateToken(c.text, pos, start, length);
        EXPECT_EQ(kind, c.kind) << c.text;
        // Without a token pos must not move. The remaining checks are skipped because c.name is
        // null here and cannot be compared with a string.
        if (kind == 0) {
            EXPECT_EQ(pos, c.from);
            continue;
        }
        EXPECT_EQ(std::string(c.text).substr(start, length), c.name);
        EXPECT_EQ(pos, c.after);
    }
}

}  // namespace
