// Build-time tool: compiles the page folder into a table of Brotli-compressed
// files. The stylesheets and every module of the page get content-hashed names
// (styles/detail-<hash>.css, main-<hash>.js, dialogs/history-<hash>.js, ...):
// each module's import specifiers are rewritten to the hashed names of what it
// imports, its own hash taken after that, and index.html is rewritten to
// refer to the entry module and each stylesheet it links, so a changed page can never be
// served from a stale cache. Only modules reachable from the entry are
// served, and modules that import one another in a circle are refused: the
// page's imports run one way.
//
//   orvanta-embed [--stored] <ui folder> <output .cpp>
//
// --stored writes the files as they are, for a build whose target has no
// Brotli decoder (the Windows cross-build).
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // as served, without the leading "/"
  std::string bytes;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// FNV-1a, 64 bit: stable across builds and machines, enough to tell versions apart.
std::string content_hash(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return std::string(out, 10);
}

void replace_once(std::string& text, const std::string& from, const std::string& to,
                  const char* what) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
    throw std::runtime_error(std::string("index.html must refer to ") + what + " exactly once");
  }
  text.replace(at, from.size(), to);
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string c_identifier(std::size_t i) { return "kFile" + std::to_string(i); }

// The module's text without its comments, as it is served: smaller to parse,
// and a JSDoc type such as `import('./wire.js').Backend` names a module that
// never loads, so it must not look like an import. Strings are kept whole, so
// a "//" inside one is no comment.
std::string code_only(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      const std::size_t start = i;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
      out.append(text, start, i - start + 1);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The relative specifiers a module (without its comments) imports,
// statically or dynamically. Words inside strings are no keywords: a text
// such as 'choose from' is followed by a quote that only closes it.
std::set<std::string> imports_of(const std::string& text) {
  // Each single-quoted string becomes '<its number>', any other one empty.
  std::vector<std::string> literals;
  std::string masked;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\'' && c != '"' && c != '`') {
      masked += c;
      continue;
    }
    const std::size_t start = i;
    for (++i; i < text.size() && text[i] != c; ++i) {
      if (text[i] == '\\') ++i;
    }
    if (c == '\'') {
      masked += "'" + std::to_string(literals.size()) + "'";
      literals.push_back(text.substr(start + 1, std::min(i, text.size()) - start - 1));
    } else {
      masked += "\"\"";
    }
  }
  static const std::regex kImport(
      R"re((?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)'([0-9]+)')re", std::regex::multiline);
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(masked.begin(), masked.end(), kImport);
       it != std::sregex_iterator(); ++it) {
    found.insert(literals.at(std::stoul((*it)[1].str())));
  }
  return found;
}

// A specifier resolved against the folder of the module that imports it,
// as a path below the page folder ("assets/dialogs/modal.js").
std::string resolve(const std::string& importer, const std::string& specifier) {
  if (specifier.rfind("./", 0) != 0 && specifier.rfind("../", 0) != 0) {
    throw std::runtime_error(importer + " imports " + specifier +
                             ": only relative specifiers of the page's own modules are served");
  }
  const fs::path joined = (fs::path(importer).parent_path() / specifier).lexically_normal();
  const std::string path = joined.generic_string();
  if (path.rfind("assets/", 0) != 0) throw std::runtime_error(importer + " imports " + specifier + ", outside assets/");
  return path;
}

std::string hashed_name(const std::string& path, const std::string& bytes) {
  const fs::path p(path);
  return (p.parent_path() / (p.stem().string() + "-" + content_hash(bytes) + p.extension().string()))
      .generic_string();
}

// Every module reachable from `path`, dependencies first, each with its
// imports rewritten to their hashed names; `served` maps a path to its name.
void add_module(const fs::path& ui, const std::string& path, std::vector<File>& files,
                std::map<std::string, std::string>& served, std::vector<std::string>& visiting) {
  if (served.count(path)) return;
  if (std::find(visiting.begin(), visiting.end(), path) != visiting.end()) {
    std::string circle;
    for (const std::string& m : visiting) circle += m + " -> ";
    throw std::runtime_error("the page's modules import in a circle: " + circle + path);
  }
  visiting.push_back(path);
  std::string text = code_only(read_file(ui / path));
  for (const std::string& specifier : imports_of(text)) {
    const std::string target = resolve(path, specifier);
    add_module(ui, target, files, served, visiting);
    // The same relative form, pointing at the hashed name.
    const std::string form = "'" + specifier + "'";
    const std::string renamed =
        "'" +
        (fs::path(specifier).parent_path() / fs::path(served[target]).filename()).generic_string() +
        "'";
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + renamed.size())) {
      text.replace(at, form.size(), renamed);
    }
  }
  visiting.pop_back();
  const std::string name = hashed_name(path, text);
  served[path] = name;
  files.push_back({name, text});
}

}  // namespace

int main(int argc, char** argv) {
  const bool stored = argc > 1 && std::string(argv[1]) == "--stored";
  if (stored) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::cerr << "usage: orvanta-embed [--stored] <ui folder> <output .cpp>\n";
    return 2;
  }
  try {
    const fs::path ui = argv[1];
    std::vector<File> files;
    std::string html = read_file(ui / "index.html");
    // Every stylesheet the document links, in its order.
    static const std::regex kStyle(R"re(<link rel="stylesheet" href="(assets/[A-Za-z0-9_/-]+\.css)">)re");
    std::vector<std::string> styles;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), kStyle); it != std::sregex_iterator(); ++it) {
      styles.push_back((*it)[1].str());
    }
    if (styles.empty()) throw std::runtime_error("index.html links no stylesheet");
    for (const std::string& style : styles) {
      const std::string style_bytes = read_file(ui / style);
      replace_once(html, "\"" + style + "\"", "\"" + hashed_name(style, style_bytes) + "\"", style.c_str());
      files.push_back({hashed_name(style, style_bytes), style_bytes});
    }
    const std::string entry = "assets/main.js";
    std::map<std::string, std::string> served;
    std::vector<std::string> visiting;
    add_module(ui, entry, files, served, visiting);
    replace_once(html, entry, served[entry], entry.c_str());
    files.insert(files.begin(), File{"index.html", html});
    for (const char* icon : {"claude-code.svg", "codex-cli.svg", "qwen-code.svg", "opencode.svg",
                             "hermes-agent.png"}) {
      const std::string path = std::string("assets/icons/") + icon;
      files.push_back({path, read_file(ui / path)});
    }

    std::ostringstream out;
    out << "// Generated by orvanta-embed from the page folder. Do not edit.\n"
           "#include \"page/assets.hpp\"\n\nnamespace orvanta::page {\nnamespace {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string packed = stored ? files[i].bytes : compress(files[i].bytes);
      out << "constexpr unsigned char " << c_identifier(i) << "[] = {";
      for (std::size_t k = 0; k < packed.size(); ++k) {
        if (k % 20 == 0) out << "\n ";
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[k])) << ',';
      }
      out << "\n};\n";
    }
    out << "}  // namespace\n\nconst EmbeddedFile kEmbeddedFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "    {\"" << files[i].path << "\", " << c_identifier(i) << ", sizeof "
          << c_identifier(i) << ", " << files[i].bytes.size() << "u},\n";
    }
    out << "};\nconst std::size_t kEmbeddedFileCount = " << files.size()
        << ";\n\n}  // namespace orvanta::page\n";

    const std::string text = out.str();
    // Leave an unchanged table untouched so the build does not recompile it.
    if (fs::exists(argv[2]) && read_file(argv[2]) == text) return 0;
    std::ofstream(argv[2], std::ios::binary) << text;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "orvanta-embed: " << e.what() << "\n";
    return 1;
  }
}
