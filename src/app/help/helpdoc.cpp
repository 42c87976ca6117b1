// tv_helpdoc: writes the program's help document of one language at build
// time, from the built-in table itself and from the texts of that language.
//
//   tv_helpdoc BUILTINS.txt EXAMPLES.txt GUIDE.html LANG OUT.html
//
// BUILTINS.txt holds, per built-in, "name | arguments | result | what it
// computes", the group titles as "@group | title" or "@group | title |
// note" and the document's own words as "!key | text"; EXAMPLES.txt holds
// one example per built-in, "name | example | result [| shown]", the same
// for every language (the help examples test runs them); GUIDE.html is the
// guide to the language, the windows and the settings, copied as it is.
// The built-ins are listed by group in the table's order, each with its
// name, arguments, the argument counts the table allows, what it computes,
// its result and its example. A built-in of the table without a line or an
// example, a line or an example that names no built-in, and a missing word
// end the build with a message, so that the document never falls behind
// the table.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "funclib/builtintable.h"

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The fields of a line, separated by "|". A bar inside double quotes (a
// text of an example) or doubled (the script's operator ||) belongs to its
// field.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted && i + 1 < line.size() && line[i + 1] == '|') {
            part += "||";
            ++i;
        } else if (c == '|' && !quoted) {
            parts.push_back(Trim(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(Trim(part));
    return parts;
}

// Text for HTML: the three characters that would be read as markup.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

struct Entry {
    std::string arguments, result, description;
};

struct Group {
    std::string title, note;
};

struct Example {
    std::string code, result, shown;
};

struct Texts {
    std::map<std::string, Entry> builtins;      // name -> its entry
    std::map<std::string, Group> groups;        // group -> title and note
    std::map<std::string, std::string> words;   // key -> text
    std::map<std::string, Example> examples;    // name -> its example
};

// Reads the lines of path that are neither blank nor comments; each goes to
// take with its fields and line number. False when the file cannot be read
// or take refused a line.
template <class F>
bool ReadLines(const char* path, F take) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "tv_helpdoc: cannot read %s\n", path);
        return false;
    }
    std::string line;
    int number = 0;
    bool ok = true;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (!take(line, SplitFields(line), number)) ok = false;
    }
    return ok;
}

bool KnownBuiltin(const char* path, int number, const std::string& name) {
    if (FindBuiltinSpec(name)) return true;
    std::fprintf(stderr, "%s:%d: %s is no built-in\n", path, number, name.c_str());
    return false;
}

bool ReadTexts(const char* path, Texts& texts) {
    return ReadLines(path, [&](const std::string& line, const std::vector<std::string>& parts, int number) {
        if (line[0] == '!') {
            if (parts.size() != 2) {
                std::fprintf(stderr, "%s:%d: expected \"!key | text\"\n", path, number);
                return false;
            }
            texts.words[parts[0].substr(1)] = parts[1];
            return true;
        }
        if (line[0] == '@') {
            if (parts.size() != 2 && parts.size() != 3) {
                std::fprintf(stderr, "%s:%d: expected \"@group | title [| note]\"\n", path, number);
                return false;
            }
            texts.groups[parts[0].substr(1)] = {parts[1], parts.size() == 3 ? parts[2] : std::string()};
            return true;
        }
        if (parts.size() != 4) {
            std::fprintf(stderr, "%s:%d: expected \"name | arguments | result | what it computes\"\n", path, number);
            return false;
        }
        if (!KnownBuiltin(path, number, parts[0])) return false;
        texts.builtins[parts[0]] = {parts[1], parts[2], parts[3]};
        return true;
    });
}

bool ReadExamples(const char* path, Texts& texts) {
    return ReadLines(path, [&](const std::string&, const std::vector<std::string>& parts, int number) {
        if (parts.size() != 3 && parts.size() != 4) {
            std::fprintf(stderr, "%s:%d: expected \"name | example | result [| shown]\"\n", path, number);
            return false;
        }
        if (!KnownBuiltin(path, number, parts[0])) return false;
        if (texts.examples.count(parts[0])) {
            std::fprintf(stderr, "%s:%d: a second example of %s\n", path, number, parts[0].c_str());
            return false;
        }
        texts.examples[parts[0]] = {parts[1], parts[2], parts.size() == 4 ? parts[3] : std::string()};
        return true;
    });
}

std::string Word(const Texts& texts, const std::string& key, bool& ok) {
    auto it = texts.words.find(key);
    if (it != texts.words.end()) return it->second;
    std::fprintf(stderr, "tv_helpdoc: the word \"!%s\" is missing\n", key.c_str());
    ok = false;
    return key;
}

// The argument counts a row allows, in words: "2", "2 or 3", "any".
std::string Counts(const BuiltinSpec& spec, const Texts& texts, bool& ok) {
    std::string out;
    for (int i = 0; i < spec.countCount; ++i) {
        if (i > 0) {
            out += ' ';
            out += Word(texts, "or", ok);
            out += ' ';
        }
        out += spec.counts[i] == kAnyArgumentCount ? Word(texts, "any", ok) : std::to_string(spec.counts[i]);
    }
    return out;
}

// An example as the document shows it: the script, an arrow and the value
// of its last expression ("-": no value), then what it showed on the way.
std::string ExampleHtml(const Example& example, const Texts& texts, bool& ok) {
    std::string html = "<code>" + Escape(example.code) + "</code> &#8594; ";
    if (example.result == "-")
        html += "<i>" + Escape(Word(texts, "novalue", ok)) + "</i>";
    else
        html += "<code>" + Escape(example.result) + "</code>";
    if (!example.shown.empty()) {
        html += "; " + Escape(Word(texts, "shows", ok)) + " ";
        std::string rest = example.shown;
        bool first = true;
        for (;;) {
            const size_t cut = rest.find(" / ");
            html += std::string(first ? "" : ", ") + "<code>" + Escape(rest.substr(0, cut)) + "</code>";
            first = false;
            if (cut == std::string::npos) break;
            rest = rest.substr(cut + 3);
        }
    }
    return html;
}

// The sections of the guide (<h2 id="...">title</h2>) for the contents.
std::vector<std::pair<std::string, std::string>> GuideSections(const std::string& guide) {
    std::vector<std::pair<std::string, std::string>> sections;
    const std::string open = "<h2 id=\"";
    for (size_t at = guide.find(open); at != std::string::npos; at = guide.find(open, at + 1)) {
        const size_t idEnd = guide.find('"', at + open.size());
        const size_t titleStart = guide.find('>', idEnd);
        const size_t titleEnd = guide.find("</h2>", titleStart);
        if (idEnd == std::string::npos || titleStart == std::string::npos || titleEnd == std::string::npos) break;
        sections.emplace_back(guide.substr(at + open.size(), idEnd - at - open.size()),
                              guide.substr(titleStart + 1, titleEnd - titleStart - 1));
    }
    return sections;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tv_helpdoc BUILTINS.txt EXAMPLES.txt GUIDE.html LANG OUT.html\n");
        return 2;
    }
    const char* builtinsPath = argv[1];
    Texts texts;
    bool ok = ReadTexts(builtinsPath, texts);
    ok = ReadExamples(argv[2], texts) && ok;
    std::ifstream guideFile(argv[3]);
    if (!guideFile) {
        std::fprintf(stderr, "tv_helpdoc: cannot read %s\n", argv[3]);
        return 1;
    }
    std::stringstream guideText;
    guideText << guideFile.rdbuf();
    const std::string guide = guideText.str();
    for (const BuiltinSpec& spec : BuiltinSpecs()) {
        if (!texts.builtins.count(spec.name)) {
            std::fprintf(stderr, "%s: the built-in %s has no line\n", builtinsPath, spec.name);
            ok = false;
        }
        if (!texts.examples.count(spec.name)) {
            std::fprintf(stderr, "%s: the built-in %s has no example\n", argv[2], spec.name);
            ok = false;
        }
    }
    // Groups in the order their first built-in comes in the table.
    std::vector<BuiltinGroup> order;
    std::set<int> seen;
    for (const BuiltinSpec& spec : BuiltinSpecs())
        if (seen.insert(static_cast<int>(spec.group)).second) order.push_back(spec.group);
    for (BuiltinGroup group : order) {
        if (texts.groups.count(BuiltinGroupName(group))) continue;
        std::fprintf(stderr, "%s: the group %s has no title\n", builtinsPath, BuiltinGroupName(group));
        ok = false;
    }
    if (!ok) return 1;

    std::ostringstream html;
    const std::string title = Escape(Word(texts, "title", ok));
    html << "<!DOCTYPE html>\n<html lang=\"" << argv[4] << "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << title
         << "</title>\n"
         << "<style>\nbody { font-family: sans-serif; max-width: 60em; margin: 2em auto; line-height: 1.4; }\n"
            "h1, h2, h3 { color: #23427a; }\ncode, pre { background-color: #f0f0f0; }\npre { padding: 0.5em; }\n"
            "table { border-collapse: collapse; width: 100%; }\n"
            "th, td { border: 1px solid #c8c8c8; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }\n"
            "th { background-color: #e8eef8; }\n.note { color: #404040; }\n</style>\n</head>\n<body>\n";
    html << "<h1>" << title << "</h1>\n<p>" << Escape(Word(texts, "intro", ok)) << "</p>\n";
    // Contents: the guide's sections and the built-ins by group.
    html << "<p><b>" << Escape(Word(texts, "contents", ok)) << "</b></p>\n<ul>\n";
    for (const auto& [id, sectionTitle] : GuideSections(guide))
        html << "<li><a href=\"#" << id << "\">" << sectionTitle << "</a></li>\n";
    html << "<li><a href=\"#builtins\">" << Escape(Word(texts, "builtins", ok)) << "</a>\n<ul>\n";
    for (BuiltinGroup group : order) {
        const std::string key = BuiltinGroupName(group);
        html << "<li><a href=\"#" << key << "\">" << Escape(texts.groups[key].title) << "</a>:";
        const char* separator = " ";
        for (const BuiltinSpec& spec : BuiltinSpecs()) {
            if (spec.group != group) continue;
            html << separator << "<a href=\"#" << spec.name << "\">" << spec.name << "</a>";
            separator = ", ";
        }
        html << "</li>\n";
    }
    html << "</ul></li>\n</ul>\n";
    html << guide << "\n";
    html << "<h2 id=\"builtins\">" << Escape(Word(texts, "builtins", ok)) << "</h2>\n<p>"
         << Escape(Word(texts, "builtins_intro", ok)) << "</p>\n<p>" << Escape(Word(texts, "examples_intro", ok))
         << "</p>\n";
    for (BuiltinGroup group : order) {
        const std::string key = BuiltinGroupName(group);
        const Group& g = texts.groups[key];
        html << "<h3 id=\"" << key << "\"><a name=\"" << key << "\"></a>" << Escape(g.title) << "</h3>\n";
        if (!g.note.empty()) html << "<p class=\"note\">" << Escape(g.note) << "</p>\n";
        html << "<table>\n<tr><th width=\"26%\">" << Escape(Word(texts, "call", ok)) << "</th><th width=\"10%\">"
             << Escape(Word(texts, "counts", ok)) << "</th><th width=\"64%\">" << Escape(Word(texts, "gives", ok))
             << "</th></tr>\n";
        for (const BuiltinSpec& spec : BuiltinSpecs()) {
            if (spec.group != group) continue;
            const Entry& e = texts.builtins[spec.name];
            // The name also as an anchor of its own: viewers that do not
            // take ids of table rows as places still find it.
            html << "<tr id=\"" << spec.name << "\"><td><code>" << spec.name << "(" << Escape(e.arguments)
                 << ")</code><a name=\"" << spec.name << "\"></a></td><td>" << Escape(Counts(spec, texts, ok))
                 << "</td><td>" << Escape(e.description) << "<br>\n<b>" << Escape(Word(texts, "result", ok))
                 << "</b> " << Escape(e.result) << ". <b>" << Escape(Word(texts, "example", ok)) << "</b> "
                 << ExampleHtml(texts.examples[spec.name], texts, ok) << "</td></tr>\n";
        }
        html << "</table>\n";
    }
    html << "</body>\n</html>\n";
    if (!ok) return 1;

    // Written beside and renamed over, so that a broken build never leaves
    // half a document.
    const std::string out = argv[5];
    const std::string temporary = out + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << html.str();
        if (!file) {
            std::fprintf(stderr, "tv_helpdoc: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "tv_helpdoc: cannot replace %s\n", out.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
