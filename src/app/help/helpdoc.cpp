// tv_helpdoc: writes the program's help document of one language at build
// time, from the built-in table itself and from the texts of that language.
//
//   tv_helpdoc BUILTINS.txt GUIDE.html LANG OUT.html
//
// BUILTINS.txt holds, per built-in, "name | arguments | what it gives",
// the group titles as "@group | title" and the document's own words as
// "!key | text"; GUIDE.html is the guide to the language, the windows and
// the settings, copied as it is. The built-ins are listed by group in the
// table's order, each with its name, arguments, the argument counts the
// table allows and what it gives. A built-in of the table without a line,
// a line that names no built-in and a missing word end the build with a
// message, so that the document never falls behind the table.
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

std::vector<std::string> SplitBars(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '|')) parts.push_back(Trim(part));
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

struct Texts {
    std::map<std::string, std::pair<std::string, std::string>> builtins;  // name -> arguments, gives
    std::map<std::string, std::string> groups;                           // group -> title
    std::map<std::string, std::string> words;                            // key -> text
};

bool ReadTexts(const char* path, Texts& texts) {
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
        const std::vector<std::string> parts = SplitBars(line);
        if (line[0] == '@' || line[0] == '!') {
            if (parts.size() != 2) {
                std::fprintf(stderr, "%s:%d: expected \"key | text\"\n", path, number);
                ok = false;
                continue;
            }
            (line[0] == '@' ? texts.groups : texts.words)[parts[0].substr(1)] = parts[1];
            continue;
        }
        if (parts.size() != 3) {
            std::fprintf(stderr, "%s:%d: expected \"name | arguments | what it gives\"\n", path, number);
            ok = false;
            continue;
        }
        if (!FindBuiltinSpec(parts[0])) {
            std::fprintf(stderr, "%s:%d: %s is no built-in\n", path, number, parts[0].c_str());
            ok = false;
            continue;
        }
        texts.builtins[parts[0]] = {parts[1], parts[2]};
    }
    return ok;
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
        if (i > 0) out += " " + Word(texts, "or", ok) + " ";
        out += spec.counts[i] == kAnyArgumentCount ? Word(texts, "any", ok) : std::to_string(spec.counts[i]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tv_helpdoc BUILTINS.txt GUIDE.html LANG OUT.html\n");
        return 2;
    }
    Texts texts;
    bool ok = ReadTexts(argv[1], texts);
    std::ifstream guideFile(argv[2]);
    if (!guideFile) {
        std::fprintf(stderr, "tv_helpdoc: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream guide;
    guide << guideFile.rdbuf();
    for (const BuiltinSpec& spec : BuiltinSpecs()) {
        if (!texts.builtins.count(spec.name)) {
            std::fprintf(stderr, "%s: the built-in %s has no line\n", argv[1], spec.name);
            ok = false;
        }
    }

    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"" << argv[3] << "\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
         << Escape(Word(texts, "title", ok)) << "</title>\n"
         << "<style>\nbody { font-family: sans-serif; max-width: 60em; margin: 2em auto; line-height: 1.4; }\n"
            "h1, h2, h3 { color: #23427a; }\ncode, pre { background: #f0f0f0; }\npre { padding: 0.5em; }\n"
            "table { border-collapse: collapse; width: 100%; }\n"
            "th, td { border: 1px solid #c8c8c8; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }\n"
            "th { background: #e8eef8; }\n</style>\n</head>\n<body>\n";
    html << "<h1>" << Escape(Word(texts, "title", ok)) << "</h1>\n<p>" << Escape(Word(texts, "intro", ok))
         << "</p>\n";
    html << guide.str() << "\n";
    html << "<h2 id=\"builtins\">" << Escape(Word(texts, "builtins", ok)) << "</h2>\n<p>"
         << Escape(Word(texts, "builtins_intro", ok)) << "</p>\n";
    // Groups in the order their first built-in comes in the table.
    std::vector<BuiltinGroup> order;
    std::set<int> seen;
    for (const BuiltinSpec& spec : BuiltinSpecs())
        if (seen.insert(static_cast<int>(spec.group)).second) order.push_back(spec.group);
    for (BuiltinGroup group : order) {
        const std::string key = BuiltinGroupName(group);
        auto title = texts.groups.find(key);
        if (title == texts.groups.end()) {
            std::fprintf(stderr, "%s: the group %s has no title\n", argv[1], key.c_str());
            ok = false;
            continue;
        }
        html << "<h3 id=\"" << key << "\">" << Escape(title->second) << "</h3>\n<table>\n<tr><th>"
             << Escape(Word(texts, "call", ok)) << "</th><th>" << Escape(Word(texts, "counts", ok)) << "</th><th>"
             << Escape(Word(texts, "gives", ok)) << "</th></tr>\n";
        for (const BuiltinSpec& spec : BuiltinSpecs()) {
            if (spec.group != group) continue;
            auto it = texts.builtins.find(spec.name);
            if (it == texts.builtins.end()) continue;
            html << "<tr id=\"" << spec.name << "\"><td><code>" << spec.name << "(" << Escape(it->second.first)
                 << ")</code></td><td>" << Escape(Counts(spec, texts, ok)) << "</td><td>"
                 << Escape(it->second.second) << "</td></tr>\n";
        }
        html << "</table>\n";
    }
    html << "</body>\n</html>\n";
    if (!ok) return 1;

    // Written beside and renamed over, so that a broken build never leaves
    // half a document.
    const std::string out = argv[4];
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
