"""The catalog and back-end answers the fake bridge serves, shaped like orvanta-headless output.

The operating system is "linux". Tool by tool the method lists differ on purpose:
claude-code and hermes-agent have one method per system, codex-cli has two Linux install methods
(among methods of other systems) and the catalog's two Linux uninstall scripts, qwen-code has no Linux
uninstall method and opencode has no Linux method at all.
"""

import copy

XSS = '<img src=x onerror="window.__pwned=(window.__pwned||[]).concat(document.title)">'


def method(os, script, description, shell="bash"):
    return {"description": description, "os": os, "script": script, "shell": shell}


def tool(tool_id, name, binary, description, install, uninstall, prerequisites=(), key_var=None,
         icon_ext="svg"):
    return {
        "api_key_env_var": key_var or tool_id.split("-")[0].upper() + "_API_KEY",
        "cli_binary": binary,
        "config_guide": "运行 `%s` 完成登录。\n\n或者设置环境变量：\nexport %s=你的API密钥"
                        % (binary, key_var or "KEY"),
        "description": description,
        "homepage": "https://%s.example.invalid/docs" % tool_id,
        "icon_path": "assets/icons/%s.%s" % (tool_id, icon_ext),
        "id": tool_id,
        "install_commands": install,
        "name": name,
        "prerequisites": [{"min_version": v, "name": n} for n, v in prerequisites],
        "uninstall_commands": uninstall,
        "version_flag": "--version",
    }


CLAUDE_LINUX_INSTALL = "curl -fsSL https://install.example.invalid/claude.sh | bash"
CLAUDE_LINUX_UNINSTALL = "rm -f ~/.local/bin/claude && rm -rf ~/.claude && echo '已卸载 claude-code'"
CODEX_LINUX_A = "curl -fsSL https://install.example.invalid/codex.sh | sh"
CODEX_LINUX_B = "npm install -g codex-example"
# The catalog's own: the vendor's way deletes ~/.codex, the tool's settings with it; npm's does not.
CODEX_LINUX_UNINSTALL = "rm -rf ~/.codex && echo '已卸载 codex-cli(已删除 ~/.codex 目录)'"
CODEX_NPM_UNINSTALL = "npm uninstall -g @openai/codex"

TOOLS = [
    tool("claude-code", "Claude Code", "claude", "Anthropic 官方终端 AI 编程助手",
         [method("macos", "curl -fsSL https://install.example.invalid/claude.sh | bash", "官方安装脚本 (macOS)"),
          method("linux", CLAUDE_LINUX_INSTALL, "官方安装脚本 (Linux/WSL)"),
          method("windows", "irm https://install.example.invalid/claude.ps1 | iex", "PowerShell 安装脚本", "pwsh")],
         [method("macos", "rm -f ~/.local/bin/claude", "删除二进制 (macOS)"),
          method("linux", CLAUDE_LINUX_UNINSTALL, "删除二进制和 ~/.claude 配置目录"),
          method("windows", "Remove-Item claude.exe", "删除二进制", "pwsh")],
         key_var="CLAUDE_API_KEY"),
    tool("codex-cli", "Codex CLI", "codex", "OpenAI 官方终端 AI 编程助手",
         [method("macos", "curl -fsSL https://install.example.invalid/codex.sh | sh", "官方安装脚本 (macOS)", "sh"),
          method("linux", CODEX_LINUX_A, "官方安装脚本 (Linux)", "sh"),
          method("windows", "irm https://install.example.invalid/codex.ps1 | iex", "PowerShell 安装脚本", "pwsh"),
          method("linux", CODEX_LINUX_B, "npm 全局安装", "sh")],
         [method("linux", CODEX_LINUX_UNINSTALL, "删除 ~/.codex 目录", "sh"),
          method("linux", CODEX_NPM_UNINSTALL, "npm 全局卸载")],
         key_var="OPENAI_API_KEY"),
    tool("qwen-code", "Qwen Code", "qwen", "阿里云百炼终端 AI 编程助手",
         [method("linux", "bash -c \"$(curl -fsSL https://install.example.invalid/qwen.sh)\"", "官方安装脚本 (Linux)")],
         [method("windows", "npm uninstall -g qwen-example", "npm 全局卸载", "cmd")],
         prerequisites=[("Node.js", "20")], key_var="DASHSCOPE_API_KEY"),
    tool("opencode", "OpenCode", "opencode", "开源终端 AI 编码 Agent，支持多模型",
         [method("windows", "scoop install opencode", "Scoop 安装", "pwsh")],
         [method("windows", "scoop uninstall opencode", "Scoop 卸载", "pwsh")],
         key_var="多种 (取决于提供商)"),
    tool("hermes-agent", "Hermes Agent", "hermes", "开源自我进化 AI Agent 系统",
         [method("linux", "git clone https://git.example.invalid/hermes-agent.git && cd hermes-agent", "手动源码安装 (Linux)")],
         [method("linux", "echo '请手动删除 hermes-agent 目录'", "提示手动卸载")],
         prerequisites=[("Python", "3.9"), ("Node.js", "18"), ("Git", "2.30")],
         key_var="HERMES_API_KEY", icon_ext="png"),
]

APP_INFO = {
    "name": "Orvanta",
    "version": "0.2.0",
    "copyright": "Copyright © 2026 The Orvanta developers",
    "license": "MIT License",
    "description": "一键安装 5 款主流 AI 编码 CLI 工具的桌面应用",
}

NOT_FOUND = {"installed": False, "version": None, "error": "Command failed: program not found"}
NO_ANSWER = "--version did not answer within 10 s"
TIMED_OUT = {"installed": False, "version": None, "error": NO_ANSWER, "timed_out": True}


def found(version):
    return {"installed": True, "version": version, "error": None, "timed_out": False}


def output(tool_id, task_id, line, stream="stdout"):
    return {"tool_id": tool_id, "task_id": task_id, "line": line, "stream": stream}


SUCCESSES = ("installed", "updated", "downgraded", "reinstalled", "rolled_back", "uninstalled")


def complete(tool_id, task_id, exit_code, outcome=None, kind=None, hints=(), copies_after=None, **verified):
    """The complete payload; `verified=` adds the check made after exit code 0 (None for none).
    With `outcome` it carries the back end's verdict (its `kind`, `hints` and the copies after),
    and `success` is the verdict's; without, it is a payload as an older back end sent it."""
    success = outcome in SUCCESSES if outcome is not None else exit_code == 0
    payload = {"tool_id": tool_id, "task_id": task_id, "success": success, "exit_code": exit_code}
    payload.update(verified)
    if outcome is not None:
        payload.update({"kind": kind or "install", "outcome": outcome, "copies_before": [],
                        "copies_after": list(copies_after or []), "hints": list(hints)})
    return payload

def update(tool_id, installed=None, source=None, latest=None, offered=None, error=None, held_back=None,
           rollback=None):
    """One entry of check_updates' answer, members in the back end's order (the release days left out)."""
    return {"tool_id": tool_id, "installed_version": installed, "source": source, "latest_version": latest,
            "offered_version": offered, "update_available": offered is not None, "error": error,
            "held_back": held_back, "rollback_version": rollback}


HELD_BACK = "Held back by the update policy: the vendor's script installs only the newest version (0.0.16)"
NO_SOURCE = "No update source for this tool"

# claude-code has an update on offer; qwen-code has one that is held back.
UPDATES = [
    update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5"),
    update("codex-cli"),
    update("qwen-code", "0.0.14", "script", "0.0.16", None, HELD_BACK),
    update("opencode"),
    update("hermes-agent", error=NO_SOURCE),
]


def version(number, published_at, prerelease=False, installed=False, engine_ok=True, engines_node=">=18"):
    """One entry of list_versions' answer, members in the back end's order."""
    return {"version": number, "published_at": published_at, "prerelease": prerelease, "installed": installed,
            "engine_ok": engine_ok, "engines_node": engines_node}


NO_VERSION_LIST = "No version list for this tool"

# claude-code's versions, newest first: a pre-release, one this machine's Node.js is too old for,
# the offered one, the installed one and an undated one without an engines range.
VERSIONS = [
    version("2.2.0-beta.1", "2026-12-14T09:00:00.000Z", prerelease=True),
    version("2.1.6", "2026-12-12T12:00:00.000Z", engine_ok=False, engines_node=">=22"),
    version("2.1.5", "2026-12-10T12:00:00.000Z"),
    version("2.1.0", "2026-11-20T12:00:00.000Z", installed=True),
    version("2.0.9", None, engines_node=None),
]
CODEX_VERSIONS = [version("0.47.0", "2026-12-01T12:00:00.000Z"), version("0.46.0", "2026-11-01T12:00:00.000Z")]


def policy(skip=None, ignore=False, days=0, auto=False):
    return {"skipVersion": skip, "ignoreUpdates": ignore, "minReleaseAgeDays": days, "autoUpdate": auto}


NO_USER_SYSTEMD = "No user systemd is running here: the daily check cannot be scheduled"


def background(enabled=False, how=None, daily=True):
    """get_background_checks's answer."""
    return {"enabled": enabled, "how": how, "daily_available": daily,
            "unavailable_reason": None if daily else NO_USER_SYSTEMD}


def record(record_id, tool_id, kind, outcome, started_at, ended_at=None, exit_code=None, log_complete=True,
           from_version=None, to_version=None, verdict=None, task_id=7):
    """One entry of get_history's answer, members in the back end's order; `verdict` None is a record
    of a task still running, or of an older back end."""
    return {"record_id": record_id, "task_id": task_id, "tool_id": tool_id, "kind": kind, "method_index": 0,
            "script": "echo hi", "started_at": started_at, "ended_at": ended_at, "exit_code": exit_code,
            "outcome": outcome, "pid": 4242, "log_complete": log_complete, "from_version": from_version,
            "to_version": to_version, "verdict": verdict, "hints": []}


def log_page(lines, next_offset=None):
    """read_task_log's answer: `lines` as (stream, text) pairs."""
    return {"lines": [{"stream": stream, "line": text, "time": "2026-12-15T09:00:01.000Z"} for stream, text in lines],
            "next_offset": next_offset}


HISTORY = [
    record("1765789200123-4242-1", "claude-code", "install", "succeeded", "2026-12-15T09:00:00.123Z",
           "2026-12-15T09:00:12.500Z", 0),
]

PREREQ_ROWS = [
    {"name": "Node.js", "required": "18+", "found": "16.20.2", "satisfied": False},
    {"name": "Python", "required": "3.9+", "found": None, "satisfied": False},
    {"name": "Git", "required": "2.30+", "found": "2.39.5", "satisfied": True},
]


def tool_copy(path, version, source, runs=False, resolved=None, dangling=False):
    """One entry of diagnose_tool's copies: `resolved` is where its link leads (the path itself
    when it is no link), null for a dangling link."""
    return {"path": path, "resolved": None if dangling else (resolved or path), "version": version,
            "source": source, "runs": runs}


def prerequisite_row(name, required, found, ok):
    return {"name": name, "required": required, "found": found, "ok": ok}


def finding(code, severity, values, fix=None, message=None):
    return {"code": code, "severity": severity, "message": message or "The back end's English for " + code,
            "fix": fix, "values": values}


def diagnosis(copies=(), prerequisites=(), install=None, uninstall=None, update=None, findings=()):
    """diagnose_tool's answer, members in the back end's order."""
    return {"copies": list(copies), "prerequisites": list(prerequisites),
            "matching_methods": {"install": install, "uninstall": uninstall, "update": update},
            "findings": list(findings)}


# Nothing here asks for a confirmation or chooses another method than the first: claude-code runs an
# npm copy (its methods are the vendor's), codex-cli is not installed and has no key.
DIAGNOSES = {
    "claude-code": diagnosis([tool_copy("/usr/local/bin/claude", "2.1.0", "npm", runs=True,
                                        resolved="/usr/local/lib/node_modules/@anthropic-ai/claude-code/cli.js")],
                             update="npm"),
    "codex-cli": diagnosis(findings=[finding("api_key_missing", "info", {"variable": "OPENAI_API_KEY"})]),
    "qwen-code": diagnosis(prerequisites=[prerequisite_row("Node.js", "20+", "20.11.1", True)]),
    "opencode": diagnosis(),
    "hermes-agent": diagnosis(prerequisites=[prerequisite_row("Python", "3.9+", "3.11.2", True),
                                             prerequisite_row("Node.js", "18+", "20.11.1", True),
                                             prerequisite_row("Git", "2.30+", "2.39.5", True)]),
}


def key_status(tool_id, env_var, masked=None):
    if masked is None:
        return {"envVar": env_var, "masked": "", "set": False, "toolId": tool_id}
    return {"envVar": env_var, "masked": masked, "set": True, "toolId": tool_id}


def settings(language=None, system="zh"):
    """get_settings' (and set_settings') answer."""
    return {"language": language, "system_language": system}


def bridge(tools=None, **overrides):
    """Fake bridge config; keyword arguments replace whole responses, plus `hold` and `clipboard`."""
    tools = copy.deepcopy(TOOLS if tools is None else tools)
    responses = {
        "get_settings": {"ok": settings()},
        "get_app_info": {"ok": APP_INFO},
        "get_os_type": {"ok": "linux"},
        "get_all_tools": {"ok": tools},
        # Only two tools are reported: the others must keep "未检测".
        "verify_all_tools": {"ok": [
            ["claude-code", {"installed": True, "version": "2.1.0 (Claude Code)", "error": None}],
            ["codex-cli", NOT_FOUND],
        ]},
        "get_config": {"byTool": {t["id"]: {"ok": {
            "apiKeyEnvVar": t["api_key_env_var"], "configGuide": t["config_guide"], "toolId": t["id"]}}
            for t in tools}},
        "get_api_key_status": {"byTool": {t["id"]: {"ok": key_status(t["id"], t["api_key_env_var"])}
                                          for t in tools}},
        "verify_install": {"byTool": {t["id"]: {"ok": NOT_FOUND} for t in tools}},
        "check_prerequisites": {"ok": PREREQ_ROWS},
        "start_install": {"ok": 1},
        "start_uninstall": {"ok": 2},
        "cancel_install": {"ok": None},
        "check_updates": {"ok": UPDATES},
        "start_update": {"ok": 3},
        "start_rollback": {"ok": 4},
        # Hermes Agent is not on npm; OpenCode's registry cannot be reached.
        "list_versions": {"byTool": {
            "claude-code": {"ok": VERSIONS}, "codex-cli": {"ok": CODEX_VERSIONS}, "qwen-code": {"ok": []},
            "opencode": {"err": "The package registry could not be reached (offline?)", "code": "registry_unreachable"},
            "hermes-agent": {"err": NO_VERSION_LIST, "code": "no_version_list"}}},
        "get_update_policy": {"ok": policy()},
        "set_update_policy": {"ok": policy()},
        "get_background_checks": {"ok": background()},
        "set_background_checks": {"ok": background(True, "daily")},
        "get_history": {"ok": HISTORY},
        "read_task_log": {"ok": log_page([("stdout", "Installing Claude Code...")])},
        "open_log_folder": {"ok": None},
        "get_log_folder": {"ok": "/home/user/.local/state/orvanta"},
        "diagnose_tool": {"byTool": {t["id"]: {"ok": DIAGNOSES.get(t["id"], diagnosis())} for t in tools}},
    }
    responses["get_api_key_status"]["byTool"]["claude-code"] = {
        "ok": key_status("claude-code", "CLAUDE_API_KEY", "sk-a****wxyz")}
    config = {"responses": responses, "hold": [], "clipboard": None}
    for key, value in overrides.items():
        if key in ("hold", "clipboard"):
            config[key] = value
        else:
            responses[key] = value
    return config


# The catalog's texts in English, as the back end gives them for lang "en": descriptions, method
# descriptions, configuration guides and prerequisite names. Scripts stay as they are.
ENGLISH = {
    "Anthropic 官方终端 AI 编程助手": "Anthropic's official AI coding assistant for the terminal",
    "OpenAI 官方终端 AI 编程助手": "OpenAI's official AI coding assistant for the terminal",
    "阿里云百炼终端 AI 编程助手": "Alibaba Cloud Model Studio's AI coding assistant for the terminal",
    "开源终端 AI 编码 Agent，支持多模型": "Open-source AI coding agent for the terminal, many models",
    "开源自我进化 AI Agent 系统": "Open-source self-improving AI agent system",
    "官方安装脚本 (macOS)": "Official install script (macOS)",
    "官方安装脚本 (Linux/WSL)": "Official install script (Linux/WSL)",
    "官方安装脚本 (Linux)": "Official install script (Linux)",
    "PowerShell 安装脚本": "PowerShell install script",
    "npm 全局安装": "Global npm install",
    "Scoop 安装": "Scoop install",
    "手动源码安装 (Linux)": "Manual install from source (Linux)",
    "删除二进制 (macOS)": "Delete the binary (macOS)",
    "删除二进制和 ~/.claude 配置目录": "Delete the binary and the ~/.claude folder",
    "删除二进制": "Delete the binary",
    "删除 ~/.codex 目录": "Delete the ~/.codex folder",
    "npm 全局卸载": "Global npm uninstall",
    "Scoop 卸载": "Scoop uninstall",
    "提示手动卸载": "Uninstall by hand",
    "多种 (取决于提供商)": "Several (depends on the provider)",
}


def english_tool(t):
    t = copy.deepcopy(t)
    t["description"] = ENGLISH[t["description"]]
    for key in ("install_commands", "uninstall_commands"):
        for m in t[key]:
            m["description"] = ENGLISH[m["description"]]
    t["api_key_env_var"] = ENGLISH.get(t["api_key_env_var"], t["api_key_env_var"])
    t["config_guide"] = "Run `%s` to sign in.\n\nOr set the environment variable:\nexport %s=your-api-key" % (
        t["cli_binary"], t["api_key_env_var"])
    return t


TOOLS_EN = [english_tool(t) for t in TOOLS]
APP_INFO_EN = {**APP_INFO, "description": "A desktop app that installs 5 popular AI coding CLIs in one click"}


def bilingual_bridge(language=None, system="zh", **overrides):
    """The fake bridge with the catalog in both languages and the settings given: get_settings
    answers `language` and `system`, set_settings stores the choice it is sent (see settings_store)."""
    config = bridge(**overrides)
    responses = config["responses"]
    zh, en = bridge(TOOLS)["responses"], bridge(TOOLS_EN)["responses"]
    for cmd in ("get_all_tools", "get_config", "get_api_key_status"):
        responses[cmd] = {"byLang": {"zh": zh[cmd], "en": en[cmd]}}
    responses["get_app_info"] = {"byLang": {"zh": {"ok": APP_INFO}, "en": {"ok": APP_INFO_EN}}}
    responses["get_settings"] = {"ok": settings(language, system)}
    responses.update({k: v for k, v in overrides.items() if k not in ("hold", "clipboard")})
    config["settingsStore"] = system
    return config
