// The catalog's content, one row per fact: changing a script, a label or a
// guide line is a one-line change here.
#include "core/catalog/catalog.hpp"

#include <span>

namespace orvanta {
namespace {

// Macros and not constants, because the rows below paste them between string literals, which the
// compiler joins into one: "curl -fsSL " CLAUDE_SH_URL " | bash" becomes a single script. A const
// char* could not be joined that way.
#define CLAUDE_DOCS_URL "https://docs.anthropic.com/en/docs/claude-code/overview"
#define CLAUDE_SH_URL "https://claude.ai/install.sh"
#define CLAUDE_PS1_URL "https://claude.ai/install.ps1"
#define CLAUDE_SITE_NAME "Claude.ai"
#define CODEX_REPO_URL "https://github.com/openai/codex"
#define CODEX_SH_URL "https://chatgpt.com/codex/install.sh"
#define CODEX_PS1_URL "https://chatgpt.com/codex/install.ps1"
#define QWEN_DOCS_URL "https://help.aliyun.com/zh/model-studio/qwen-code"
#define QWEN_SH_URL "https://qwen-code-assets.oss-cn-hangzhou.aliyuncs.com/installation/install-qwen.sh"
#define QWEN_BAT_URL "https://qwen-code-assets.oss-cn-hangzhou.aliyuncs.com/installation/install-qwen.bat"
#define OPENCODE_HOME_URL "https://opencode.ai"
#define OPENCODE_INSTALL_URL "https://opencode.ai/install"
#define HERMES_REPO_URL "https://github.com/NousResearch/hermes-agent"
// The package names carry no version: the install rows add "@latest", the uninstall rows use the
// bare name. kFeeds uses the same macros, so the package that is installed and the one asked for
// updates cannot drift apart.
#define CLAUDE_NPM "@anthropic-ai/claude-code"
#define CODEX_NPM "@openai/codex"
#define QWEN_NPM "@qwen-code/qwen-code"
#define OPENCODE_NPM "opencode-ai"
#define HERMES_GIT_URL "https://github.com/NousResearch/hermes-agent.git"

// The facts a tool has exactly one of. What it can have several of (methods, guide lines,
// prerequisites) stands in tables of its own, tied to this row by the text of `id`. An id
// misspelled there raises no error: the row just matches no tool and is left out of the catalog.
struct ToolRow {
  const char* id;
  const char* name;
  const char* description;
  const char* homepage;
  const char* cli_binary;
  const char* version_flag;
  const char* api_key_env_var;
  const char* icon_path;
};

// The English texts of a tool record, beside the Chinese ones above.
struct ToolTextRow {
  // Has to equal an id of kTools. A tool without a row here keeps its Chinese description and key
  // label in the English catalog.
  const char* id;
  const char* description;
  const char* api_key_env_var;  // a label where the tool has no single variable
};

// clang-format off
constexpr ToolRow kTools[] = {
  // id,             name,           description,                            homepage,          binary,     flag,        key variable,           icon
  {"claude-code",  "Claude Code",  "Anthropic 官方终端 AI 编程助手",        CLAUDE_DOCS_URL,   "claude",   "--version", "CLAUDE_API_KEY",       "assets/icons/claude-code.svg"},
  {"codex-cli",    "Codex CLI",    "OpenAI 官方终端 AI 编程助手",           CODEX_REPO_URL,    "codex",    "--version", "OPENAI_API_KEY",       "assets/icons/codex-cli.svg"},
  {"qwen-code",    "Qwen Code",    "阿里云百炼终端 AI 编程助手",            QWEN_DOCS_URL,     "qwen",     "--version", "DASHSCOPE_API_KEY",    "assets/icons/qwen-code.svg"},
  {"opencode",     "OpenCode",     "开源终端 AI 编码 Agent，支持多模型",    OPENCODE_HOME_URL, "opencode", "--version", "多种 (取决于提供商)",  "assets/icons/opencode.svg"},
  {"hermes-agent", "Hermes Agent", "开源自我进化 AI Agent 系统",            HERMES_REPO_URL,   "hermes",   "--version", "HERMES_API_KEY",       "assets/icons/hermes-agent.png"},
};

// Found by id, so the order of rows is free. The key label repeats the variable's name where there
// is one; opencode's is the one that differs from the Chinese table.
constexpr ToolTextRow kToolTextsEn[] = {
  {"claude-code",  "Anthropic's official AI coding assistant for the terminal",   "CLAUDE_API_KEY"},
  {"codex-cli",    "OpenAI's official AI coding assistant for the terminal",      "OPENAI_API_KEY"},
  {"qwen-code",    "AI coding assistant for the terminal from Alibaba Cloud Model Studio", "DASHSCOPE_API_KEY"},
  {"opencode",     "Open-source AI coding agent for the terminal, many models",   "Several (depends on the provider)"},
  {"hermes-agent", "Open-source, self-improving AI agent system",                 "HERMES_API_KEY"},
};

// Decides which list of ToolInfo a method goes to. method_facts and npm_method take the same
// choice as their `install` flag.
enum class Kind { Install, Uninstall };
// Short names that keep a method on one line of the table; kScriptPlaces uses the system letters
// too.
constexpr OsType M = OsType::Macos, L = OsType::Linux, W = OsType::Windows;
constexpr Kind I = Kind::Install, U = Kind::Uninstall;

// How a method works: N through npm, S the vendor's own script, G a git
// checkout, O anything else (a package manager, words on doing it by hand);
// X removes the tool's settings folder with it, K keeps it.
constexpr MethodSource N = MethodSource::Npm, S = MethodSource::Script, G = MethodSource::Git,
                       O = MethodSource::Other;
// These are plain bools, while Kind and MethodSource are enum classes, so a row with its kind and
// source swapped does not compile.
constexpr bool X = true, K = false;

// One way to install or remove one tool on one system. The last three members are all plain text,
// so swapping them would compile unnoticed; mind that the description comes before the script
// here, while InstallCommand has them the other way round.
struct MethodRow {
  const char* tool;
  Kind kind;
  OsType os;
  MethodSource source;
  // Set by hand, not worked out from `script`: when a script starts or stops deleting a settings
  // folder, this has to change with it. npm_method relies on it to pass over such methods.
  bool removes_settings;
  const char* shell;
  // Also the key into kMethodDescriptionsEn, so rewording it here means rewording that row's
  // Chinese side to the same bytes.
  const char* description;
  const char* script;
};

// The order of rows carries meaning: among one tool's methods for one system and kind, the place
// in this table is the index by which method_facts and npm_method name a method. For claude-code
// on macOS, install method 0 is the script and 1 is npm. Putting a new row before others of the
// same tool, kind and system shifts their indices. Rows of different systems may stand in between,
// since those are filtered out before counting.
constexpr MethodRow kMethods[] = {
  {"claude-code", I, M, S, K, "bash", "官方安装脚本 (macOS)",     "curl -fsSL " CLAUDE_SH_URL " | bash"},
  {"claude-code", I, L, S, K, "bash", "官方安装脚本 (Linux/WSL)", "curl -fsSL " CLAUDE_SH_URL " | bash"},
  {"claude-code", I, W, S, K, "pwsh", "PowerShell 安装脚本",      "irm " CLAUDE_PS1_URL " | iex"},
  {"claude-code", U, M, S, X, "bash", "删除二进制和 ~/.claude 配置目录", "rm -f ~/.local/bin/claude && rm -rf ~/.claude && echo '已卸载 claude-code(已删除二进制和配置目录)'"},
  {"claude-code", U, L, S, X, "bash", "删除二进制和 ~/.claude 配置目录", "rm -f ~/.local/bin/claude && rm -rf ~/.claude && echo '已卸载 claude-code(已删除二进制和配置目录)'"},
  {"claude-code", U, W, S, X, "pwsh", "删除二进制和 .claude 配置目录",   "Remove-Item -Force \"$env:USERPROFILE\\.local\\bin\\claude.exe\" -ErrorAction SilentlyContinue; Remove-Item -Recurse -Force \"$env:USERPROFILE\\.claude\" -ErrorAction SilentlyContinue; Write-Host '已卸载 claude-code(已删除二进制和配置目录)'"},
  {"claude-code", I, M, N, K, "bash", "npm 全局安装", "npm install -g " CLAUDE_NPM "@latest"},
  {"claude-code", I, L, N, K, "bash", "npm 全局安装", "npm install -g " CLAUDE_NPM "@latest"},
  {"claude-code", I, W, N, K, "cmd", "npm 全局安装", "npm install -g " CLAUDE_NPM "@latest"},
  {"claude-code", U, M, N, K, "bash", "npm 全局卸载", "npm uninstall -g " CLAUDE_NPM},
  {"claude-code", U, L, N, K, "bash", "npm 全局卸载", "npm uninstall -g " CLAUDE_NPM},
  {"claude-code", U, W, N, K, "cmd", "npm 全局卸载", "npm uninstall -g " CLAUDE_NPM},

  {"codex-cli", I, M, S, K, "sh",   "官方安装脚本 (macOS)", "curl -fsSL " CODEX_SH_URL " | sh"},
  {"codex-cli", I, L, S, K, "sh",   "官方安装脚本 (Linux)", "curl -fsSL " CODEX_SH_URL " | sh"},
  {"codex-cli", I, W, S, K, "pwsh", "PowerShell 安装脚本",  "powershell -ExecutionPolicy Bypass -c \"irm " CODEX_PS1_URL " | iex\""},
  {"codex-cli", U, M, S, X, "sh",   "删除 ~/.codex 安装与配置目录", "rm -rf ~/.codex && echo '已卸载 codex-cli(已删除 ~/.codex 目录)'"},
  {"codex-cli", U, L, S, X, "sh",   "删除 ~/.codex 安装与配置目录", "rm -rf ~/.codex && echo '已卸载 codex-cli(已删除 ~/.codex 目录)'"},
  {"codex-cli", U, W, S, X, "pwsh", "删除 .codex 安装与配置目录",   "Remove-Item -Recurse -Force \"$env:USERPROFILE\\.codex\" -ErrorAction SilentlyContinue; Write-Host '已卸载 codex-cli(已删除 .codex 目录)'"},
  {"codex-cli", I, M, N, K, "bash", "npm 全局安装", "npm install -g " CODEX_NPM "@latest"},
  {"codex-cli", I, L, N, K, "bash", "npm 全局安装", "npm install -g " CODEX_NPM "@latest"},
  {"codex-cli", I, W, N, K, "cmd", "npm 全局安装", "npm install -g " CODEX_NPM "@latest"},
  {"codex-cli", U, M, N, K, "bash", "npm 全局卸载", "npm uninstall -g " CODEX_NPM},
  {"codex-cli", U, L, N, K, "bash", "npm 全局卸载", "npm uninstall -g " CODEX_NPM},
  {"codex-cli", U, W, N, K, "cmd", "npm 全局卸载", "npm uninstall -g " CODEX_NPM},

  {"qwen-code", I, M, S, K, "bash", "官方安装脚本 (macOS)",     "bash -c \"$(curl -fsSL " QWEN_SH_URL ")\" -s --source bailian"},
  {"qwen-code", I, L, S, K, "bash", "官方安装脚本 (Linux)",     "bash -c \"$(curl -fsSL " QWEN_SH_URL ")\" -s --source bailian"},
  {"qwen-code", I, W, S, K, "cmd",  "CMD 安装脚本 (需管理员)",  "curl -fsSL -o %TEMP%\\install-qwen.bat " QWEN_BAT_URL " && %TEMP%\\install-qwen.bat --source bailian"},
  {"qwen-code", U, M, N, X, "bash", "npm 全局卸载并删除 ~/.qwen 配置", "npm uninstall -g " QWEN_NPM " && rm -rf ~/.qwen && echo '已卸载 qwen-code'"},
  {"qwen-code", U, L, N, X, "bash", "npm 全局卸载并删除 ~/.qwen 配置", "npm uninstall -g " QWEN_NPM " && rm -rf ~/.qwen && echo '已卸载 qwen-code'"},
  {"qwen-code", U, W, N, X, "cmd",  "npm 全局卸载并删除 .qwen 配置",   "npm uninstall -g " QWEN_NPM " && rmdir /s /q \"%USERPROFILE%\\.qwen\" 2>nul & echo 已卸载 qwen-code"},
  {"qwen-code", I, M, N, K, "bash", "npm 全局安装", "npm install -g " QWEN_NPM "@latest"},
  {"qwen-code", I, L, N, K, "bash", "npm 全局安装", "npm install -g " QWEN_NPM "@latest"},
  {"qwen-code", I, W, N, K, "cmd", "npm 全局安装", "npm install -g " QWEN_NPM "@latest"},
  {"qwen-code", U, M, N, K, "bash", "npm 全局卸载", "npm uninstall -g " QWEN_NPM},
  {"qwen-code", U, L, N, K, "bash", "npm 全局卸载", "npm uninstall -g " QWEN_NPM},
  {"qwen-code", U, W, N, K, "cmd", "npm 全局卸载", "npm uninstall -g " QWEN_NPM},

  {"opencode", I, M, S, K, "bash", "官方安装脚本 (macOS)",        "curl -fsSL " OPENCODE_INSTALL_URL " | bash"},
  {"opencode", I, L, S, K, "bash", "官方安装脚本 (Linux)",        "curl -fsSL " OPENCODE_INSTALL_URL " | bash"},
  {"opencode", I, W, O, K, "pwsh", "Scoop 安装 (需先安装 Scoop)", "scoop install opencode"},
  {"opencode", U, M, S, X, "bash", "删除 ~/.opencode 与二进制软链", "rm -rf ~/.opencode && rm -f /usr/local/bin/opencode && echo '已卸载 opencode'"},
  {"opencode", U, L, S, X, "bash", "删除 ~/.opencode 与二进制软链", "rm -rf ~/.opencode && rm -f /usr/local/bin/opencode && echo '已卸载 opencode'"},
  {"opencode", U, W, O, K, "pwsh", "Scoop 卸载",                    "scoop uninstall opencode"},
  {"opencode", I, M, N, K, "bash", "npm 全局安装", "npm install -g " OPENCODE_NPM "@latest"},
  {"opencode", I, L, N, K, "bash", "npm 全局安装", "npm install -g " OPENCODE_NPM "@latest"},
  {"opencode", I, W, N, K, "cmd", "npm 全局安装", "npm install -g " OPENCODE_NPM "@latest"},
  {"opencode", U, M, N, K, "bash", "npm 全局卸载", "npm uninstall -g " OPENCODE_NPM},
  {"opencode", U, L, N, K, "bash", "npm 全局卸载", "npm uninstall -g " OPENCODE_NPM},
  {"opencode", U, W, N, K, "cmd", "npm 全局卸载", "npm uninstall -g " OPENCODE_NPM},

  {"hermes-agent", I, M, G, K, "bash", "手动源码安装 (macOS)",   "git clone " HERMES_GIT_URL " && cd hermes-agent && pip install -r requirements.txt && npm install --production && export HERMES_HOME=$HOME/hermes-agent && export PATH=$HERMES_HOME/bin:$PATH"},
  {"hermes-agent", I, L, G, K, "bash", "手动源码安装 (Linux)",   "git clone " HERMES_GIT_URL " && cd hermes-agent && pip install -r requirements.txt && npm install --production && export HERMES_HOME=$HOME/hermes-agent && export PATH=$HERMES_HOME/bin:$PATH"},
  {"hermes-agent", I, W, G, K, "pwsh", "手动源码安装 (需 WSL2)", "git clone " HERMES_GIT_URL " && cd hermes-agent && pip install -r requirements.txt && npm install --production"},
  {"hermes-agent", U, M, G, K, "bash", "提示手动卸载(clone 位置由用户决定)", "echo '请手动删除您 git clone 的 hermes-agent 目录:'; echo '  rm -rf <你的克隆路径>/hermes-agent'; echo '并 unset HERMES_HOME / HERMES_API_KEY 等环境变量。'"},
  {"hermes-agent", U, L, G, K, "bash", "提示手动卸载(clone 位置由用户决定)", "echo '请手动删除您 git clone 的 hermes-agent 目录:'; echo '  rm -rf <你的克隆路径>/hermes-agent'; echo '并 unset HERMES_HOME / HERMES_API_KEY 等环境变量。'"},
  {"hermes-agent", U, W, G, K, "pwsh", "提示手动卸载(clone 位置由用户决定)", "Write-Host '请手动删除您 git clone 的 hermes-agent 目录:'; Write-Host '  Remove-Item -Recurse -Force <你的克隆路径>\\hermes-agent'; Write-Host '并通过 系统属性 - 环境变量 移除 HERMES_HOME / HERMES_API_KEY。'"},
};

// Each method description of the table above in English.
struct TranslationRow {
  // Compared by content with MethodRow::description, so one row can serve many methods: the one
  // for a global npm install covers twelve, four tools on three systems.
  const char* zh;
  const char* en;
};

// A description used in kMethods but missing here stays Chinese in the English catalog, without
// any error. A new method with new words therefore needs a row here as well.
constexpr TranslationRow kMethodDescriptionsEn[] = {
  {"官方安装脚本 (macOS)",                 "Official install script (macOS)"},
  {"官方安装脚本 (Linux/WSL)",             "Official install script (Linux/WSL)"},
  {"官方安装脚本 (Linux)",                 "Official install script (Linux)"},
  {"PowerShell 安装脚本",                  "PowerShell install script"},
  {"删除二进制和 ~/.claude 配置目录",      "Remove the binary and the ~/.claude settings folder"},
  {"删除二进制和 .claude 配置目录",        "Remove the binary and the .claude settings folder"},
  {"npm 全局安装",                         "Global npm install"},
  {"npm 全局卸载",                         "Global npm uninstall"},
  {"删除 ~/.codex 安装与配置目录",         "Remove the ~/.codex install and settings folder"},
  {"删除 .codex 安装与配置目录",           "Remove the .codex install and settings folder"},
  {"CMD 安装脚本 (需管理员)",              "CMD install script (needs administrator)"},
  {"npm 全局卸载并删除 ~/.qwen 配置",      "Global npm uninstall, and remove the ~/.qwen settings"},
  {"npm 全局卸载并删除 .qwen 配置",        "Global npm uninstall, and remove the .qwen settings"},
  {"Scoop 安装 (需先安装 Scoop)",          "Scoop install (needs Scoop first)"},
  {"删除 ~/.opencode 与二进制软链",        "Remove ~/.opencode and the binary's symlink"},
  {"Scoop 卸载",                           "Scoop uninstall"},
  {"手动源码安装 (macOS)",                 "Manual install from source (macOS)"},
  {"手动源码安装 (Linux)",                 "Manual install from source (Linux)"},
  {"手动源码安装 (需 WSL2)",               "Manual install from source (needs WSL2)"},
  {"提示手动卸载(clone 位置由用户决定)",   "Shows how to uninstall by hand (you chose where it was cloned)"},
};

// One line of a tool's configuration guide. An empty `line` is a blank line in the finished text,
// not a row to skip.
struct GuideRow {
  const char* tool;
  const char* line;
};

// A tool's rows are joined in table order with a line break between them and none at the end. The
// four rows of codex-cli give three line breaks, and its empty second row shows as a blank line
// between the first option and the second.
constexpr GuideRow kGuides[] = {
  {"claude-code", "运行 `claude` 进入项目目录，按提示在浏览器中完成 OAuth 授权。"},
  {"claude-code", ""},
  {"claude-code", "或者设置环境变量："},
  {"claude-code", "export CLAUDE_API_KEY=你的API密钥"},
  {"claude-code", ""},
  {"claude-code", "需要 " CLAUDE_SITE_NAME " 账号或 Anthropic 控制台账号（需完成手机验证）。"},

  {"codex-cli", "方式一：运行 `codex` 选择 \"Sign in with ChatGPT\" 进行浏览器登录。"},
  {"codex-cli", ""},
  {"codex-cli", "方式二：设置环境变量："},
  {"codex-cli", "export OPENAI_API_KEY=你的API密钥"},

  {"qwen-code", "编辑配置文件填入 API Key："},
  {"qwen-code", ""},
  {"qwen-code", "macOS/Linux: ~/.qwen/settings.json"},
  {"qwen-code", "Windows: C:\\Users\\<用户名>\\.qwen\\settings.json"},
  {"qwen-code", ""},
  {"qwen-code", "或启动后输入 /auth 进行可视化配置。"},
  {"qwen-code", ""},
  {"qwen-code", "前置条件：需安装 Node.js 20+，并在阿里云百炼平台获取 API Key。"},

  {"opencode", "运行 `opencode auth login`，按提示选择 AI 提供商（Anthropic、OpenAI、Google 等），输入对应的 API Key。"},
  {"opencode", ""},
  {"opencode", "也可通过环境变量指定安装路径："},
  {"opencode", "OPENCODE_INSTALL_DIR=/usr/local/bin curl -fsSL " OPENCODE_INSTALL_URL " | bash"},

  {"hermes-agent", "设置环境变量："},
  {"hermes-agent", "export HERMES_API_KEY=你的API密钥"},
  {"hermes-agent", ""},
  {"hermes-agent", "运行 `hermes` 进入交互式配置向导，选择 LLM 模型并配置 API Key。"},
  {"hermes-agent", ""},
  {"hermes-agent", "前置条件：Python 3.9+、Node.js 18+、Git 2.30+，建议 4 核 CPU / 8GB 内存。"},
};

// Taken as a whole in place of kGuides, not matched line by line, so the two may differ in length.
// Unlike the other texts there is no falling back to Chinese: a tool without rows here would have
// an empty English guide.
constexpr GuideRow kGuidesEn[] = {
  {"claude-code", "Run `claude` in your project folder and complete the OAuth sign-in in the browser."},
  {"claude-code", ""},
  {"claude-code", "Or set the environment variable:"},
  {"claude-code", "export CLAUDE_API_KEY=your-api-key"},
  {"claude-code", ""},
  {"claude-code", "Needs a " CLAUDE_SITE_NAME " account or an Anthropic Console account (with phone verification)."},

  {"codex-cli", "Option 1: run `codex` and choose \"Sign in with ChatGPT\" to sign in in the browser."},
  {"codex-cli", ""},
  {"codex-cli", "Option 2: set the environment variable:"},
  {"codex-cli", "export OPENAI_API_KEY=your-api-key"},

  {"qwen-code", "Put your API key in the settings file:"},
  {"qwen-code", ""},
  {"qwen-code", "macOS/Linux: ~/.qwen/settings.json"},
  {"qwen-code", "Windows: C:\\Users\\<user name>\\.qwen\\settings.json"},
  {"qwen-code", ""},
  {"qwen-code", "Or type /auth after it starts to set it up on screen."},
  {"qwen-code", ""},
  {"qwen-code", "Needs Node.js 20+ and an API key from Alibaba Cloud Model Studio."},

  {"opencode", "Run `opencode auth login`, choose your AI provider (Anthropic, OpenAI, Google, …) and enter its API key."},
  {"opencode", ""},
  {"opencode", "The install folder can be chosen with an environment variable:"},
  {"opencode", "OPENCODE_INSTALL_DIR=/usr/local/bin curl -fsSL " OPENCODE_INSTALL_URL " | bash"},

  {"hermes-agent", "Set the environment variable:"},
  {"hermes-agent", "export HERMES_API_KEY=your-api-key"},
  {"hermes-agent", ""},
  {"hermes-agent", "Run `hermes` for the setup wizard: choose an LLM and enter its API key."},
  {"hermes-agent", ""},
  {"hermes-agent", "Needs Python 3.9+, Node.js 18+ and Git 2.30+; 4 CPU cores and 8 GB of memory are recommended."},
};

struct PrerequisiteRow {
  const char* tool;
  const char* name;
  // Text and not a number, because as a number "2.30" would lose its zero and read as 2.3.
  const char* min_version;
};

// Tools without a row, such as claude-code, get an empty list. The same versions are written out
// in the last guide line of qwen-code and hermes-agent in both languages, so a change here needs
// those four lines changed too.
constexpr PrerequisiteRow kPrerequisites[] = {
  {"qwen-code",    "Node.js", "20"},
  {"hermes-agent", "Python",  "3.9"},
  {"hermes-agent", "Node.js", "18"},
  {"hermes-agent", "Git",     "2.30"},
};

// Where each tool's updates come from: its npm package.
struct FeedRow {
  const char* tool;
  // Has to point to text even when there is no package, because update_feed assigns it to a
  // std::string, which a null pointer must not be given to.
  const char* npm_package;
};

// One row for each tool of kTools, matched by id.
constexpr FeedRow kFeeds[] = {
  {"claude-code",  CLAUDE_NPM},
  {"codex-cli",    CODEX_NPM},
  {"qwen-code",    QWEN_NPM},
  {"opencode",     OPENCODE_NPM},
  {"hermes-agent", ""},
};

// Where the vendor's own script puts a tool's files: exactly the places its
// script uninstall method removes ("~/" is the home folder), so a copy found
// there is the script's and the script's uninstall removes it. A command
// copied by hand beside them is nobody's.
struct ScriptPlacesRow {
  const char* tool;
  OsType os;
  // Slots a row does not fill are null, and script_places skips them. A row with more than three
  // places does not compile until the size is raised.
  const char* places[3];
};

// Has to follow the script uninstall rows of kMethods: when one of them removes another path, the
// row here changes too. Windows paths use "/" and "~/" although the scripts spell them with
// backslashes and the profile variable. There is no row for qwen-code and hermes-agent, which have
// no script uninstall method, nor for opencode on Windows, where Scoop does the work.
constexpr ScriptPlacesRow kScriptPlaces[] = {
  {"claude-code", M, {"~/.local/bin/claude", "~/.claude"}},
  {"claude-code", L, {"~/.local/bin/claude", "~/.claude"}},
  {"claude-code", W, {"~/.local/bin/claude.exe", "~/.claude"}},
  {"codex-cli",   M, {"~/.codex"}},
  {"codex-cli",   L, {"~/.codex"}},
  {"codex-cli",   W, {"~/.codex"}},
  {"opencode",    M, {"~/.opencode", "/usr/local/bin/opencode"}},
  {"opencode",    L, {"~/.opencode", "/usr/local/bin/opencode"}},
};
// clang-format on

bool same(const char* a, const char* b) { return std::string_view(a) == b; }

}  // namespace

// Joins the tables by tool id: for each row of kTools it scans the others from front to back, so
// the table order becomes the order of methods, guide lines and prerequisites. The language
// changes texts alone; scripts, shells and ids come from the same rows for both.
ToolCatalog build_catalog(Language language) {
  const bool english = language == Language::En;
  ToolCatalog catalog;
  catalog.reserve(std::size(kTools));
  for (const ToolRow& row : kTools) {
    // Filled by position in the order of ToolInfo's members, which is not that of ToolRow: the
    // empty braces hold the places of the two method lists, the guide and the prerequisites,
    // filled in below. Adding or moving a member of ToolInfo means adjusting this list.
    ToolInfo tool{row.id,         row.name, row.description,     row.homepage, row.cli_binary,
                  row.version_flag, {},     {},                  row.api_key_env_var,
                  {},             {},       row.icon_path};
    // The Chinese texts are already in place, so a missing English row leaves them standing
    // instead of an empty text.
    if (english) {
      for (const ToolTextRow& t : kToolTextsEn) {
        if (!same(t.id, row.id)) continue;
        tool.description = t.description;
        tool.api_key_env_var = t.api_key_env_var;
      }
    }
    for (const MethodRow& m : kMethods) {
      if (!same(m.tool, row.id)) continue;
      // Has to be a reference: with a copy, the push_back below would not reach the tool.
      auto& list = m.kind == Kind::Install ? tool.install_commands : tool.uninstall_commands;
      std::string description = m.description;
      if (english) {
        for (const TranslationRow& t : kMethodDescriptionsEn) {
          // Compares with the row's own text, not with the local `description`, which may already
          // be the English one.
          if (same(t.zh, m.description)) description = t.en;
        }
      }
      // Methods of all three systems are kept here; callers narrow them with methods_for_os, which
      // keeps their order.
      list.push_back(InstallCommand{m.os, m.shell, m.script, std::move(description)});
    }
    bool first = true;
    // The spans give both choices one type that knows its length. Bare arrays of unequal length
    // would turn into pointers, which a range loop cannot walk.
    for (const GuideRow& g : english ? std::span<const GuideRow>(kGuidesEn)
                                     : std::span<const GuideRow>(kGuides)) {
      if (!same(g.tool, row.id)) continue;
      // Tested with a flag and not by whether the guide is still empty: a guide that opened with a
      // blank line would otherwise lose that line's break.
      if (!first) tool.config_guide += '\n';
      tool.config_guide += g.line;
      first = false;
    }
    for (const PrerequisiteRow& p : kPrerequisites) {
      if (same(p.tool, row.id)) tool.prerequisites.push_back(Prerequisite{p.name, p.min_version});
    }
    catalog.push_back(std::move(tool));
  }
  return catalog;
}

// Walks kMethods in the same direction as build_catalog and applies the same filter as
// methods_for_os, which is why the two lists match index by index. Filtering or sorting one of
// them differently would attach facts to the wrong method. An id not in the table gives an empty
// list.
std::vector<MethodFacts> method_facts(const std::string& tool_id, bool install, OsType os) {
  std::vector<MethodFacts> facts;
  for (const MethodRow& m : kMethods) {
    // Comparing the two bools picks install rows when `install` is true and uninstall rows when it
    // is false.
    if (tool_id == m.tool && (m.kind == Kind::Install) == install && m.os == os) {
      facts.push_back(MethodFacts{m.source, m.removes_settings});
    }
  }
  return facts;
}

std::optional<std::size_t> npm_method(const std::string& tool_id, bool install, OsType os) {
  const std::vector<MethodFacts> facts = method_facts(tool_id, install, os);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    // For qwen-code's uninstall on Linux, method 0 is npm but also deletes the settings folder, so
    // it is passed over and 1 is returned. The index counts within one system: claude-code's npm
    // install on macOS is 1 here, though it is entry 3 of the unfiltered install_commands.
    // hermes-agent has no npm method and gives none.
    if (facts[i].source == MethodSource::Npm && !facts[i].removes_settings) return i;
  }
  return std::nullopt;
}

// An unknown id gives the same empty feed as a tool without a package, so callers cannot tell the
// two apart from the result.
UpdateFeed update_feed(const std::string& tool_id) {
  UpdateFeed feed;
  for (const FeedRow& row : kFeeds) {
    if (tool_id != row.tool) continue;
    feed.npm_package = row.npm_package;
  }
  return feed;
}

// Returns the places as written in the table, with "~/" not yet expanded, so the caller has to put
// in the home folder. A tool and system without a row give an empty list.
std::vector<std::string> script_places(const std::string& tool_id, OsType os) {
  std::vector<std::string> places;
  for (const ScriptPlacesRow& row : kScriptPlaces) {
    if (tool_id != row.tool || row.os != os) continue;
    for (const char* place : row.places) {
      // A std::string must not be made from a null pointer, so unfilled slots are left out:
      // codex-cli fills one of its three and gives one place, claude-code gives two.
      if (place != nullptr) places.emplace_back(place);
    }
  }
  return places;
}

}  // namespace orvanta
