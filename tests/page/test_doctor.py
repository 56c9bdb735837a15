"""The detail view's diagnosis through the fake bridge: the copies on PATH, the prerequisites and the
findings in both languages, when the page asks for it and which answers it drops, the methods it
preselects, and what the install and uninstall confirmations take from it."""

import copy
import unittest

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import fixtures
from fixtures import (CODEX_LINUX_UNINSTALL, CODEX_NPM_UNINSTALL, complete, diagnosis, finding, found,
                      prerequisite_row, settings, tool_copy)
from harness import DANGER_RGB, HERE, PageTest, BridgeTest

WARN_RGB = "rgb(210, 153, 34)"
TEXT1_RGB = "rgb(201, 209, 217)"
LAYOUT_JS = (HERE / "layout.js").read_text(encoding="utf-8")

READ = """const text = (e, s) => { const f = e.querySelector(s); return f ? f.textContent : null; };
  const rows = (id, read) => [...document.getElementById(id).children].map(
    (li) => li.matches('.doctor-empty, .doctor-none') ? li.textContent : read(li));
  return {
    copies: rows('doctor-copies', (li) => [text(li, '.copy-path'), text(li, '.copy-runs'), text(li, '.copy-facts'),
                                           text(li, '.copy-resolved, .copy-dangling')]),
    prerequisites: rows('doctor-prereqs', (li) => [...li.children].map((c) => c.textContent)),
    findings: rows('doctor-findings', (li) => [li.className.replace('doctor-finding', '').trim(),
                                               text(li, '.finding-severity'), text(li, '.finding-text'),
                                               text(li, '.doctor-fix-script')]),
  };"""

RUNS = "/home/user/.npm-global/bin/codex"
HIDDEN = "/home/user/.local/bin/codex"
DANGLING = "/usr/local/bin/codex"
RUNS_FILE = "/home/user/.npm-global/lib/node_modules/@openai/codex/bin/codex.js"

# codex-cli as a terminal finds it: npm's copy first, the vendor's behind it, a link that leads
# nowhere last; every code, an unknown one and a known one without the values its text needs.
CODEX = diagnosis(
    copies=[tool_copy(RUNS, "0.46.0", "npm", runs=True, resolved=RUNS_FILE), tool_copy(HIDDEN, None, "script"),
            tool_copy(DANGLING, None, "unknown", dangling=True)],
    prerequisites=[prerequisite_row("Node.js", "22+", "18.19.0", False), prerequisite_row("Git", "2.30+", None, False),
                   prerequisite_row("Python", "3.9+", "3.11.2", True)],
    install=1, uninstall=1, update="npm",
    findings=[
        finding("shadowed_copy", "warning", {"path": RUNS, "version": "0.46.0", "other_path": HIDDEN,
                                             "other_version": ""}, fix="rm " + RUNS),
        finding("broken_copy", "error", {"path": DANGLING, "why": "dangling"}, fix="rm " + DANGLING),
        finding("broken_copy", "error", {"path": HIDDEN, "why": "cannot_run"}),
        finding("prerequisite_missing", "error", {"name": "Git", "required": "2.30+"}),
        finding("prerequisite_too_old", "error", {"name": "Node.js", "required": "22+", "found": "18.19.0"}),
        finding("npm_prefix_not_writable", "warning", {"prefix": "/usr/local"}, fix="npm config set prefix ~/.local"),
        finding("api_key_missing", "info", {"variable": "OPENAI_API_KEY"}),
        finding("path_too_long", "warning", {"length": "9000"}, message="PATH is longer than a shell reads"),
        finding("prerequisite_too_old", "error", {"name": "Node.js"}, message="Node.js is too old"),
    ])
FIXES = ["rm " + RUNS, "rm " + DANGLING, "npm config set prefix ~/.local"]

SHOWN = {
    "zh": {
        "copies": [[RUNS, "▶ 运行此副本", "0.46.0 · npm", "→\u00a0" + RUNS_FILE],
                   [HIDDEN, None, "版本未知 · 官方脚本", None],
                   [DANGLING, None, "版本未知 · 未知", "链接指向不存在的文件"]],
        "prerequisites": [["✗", "Node.js", "18.19.0", "要求 22+"], ["✗", "Git", "未找到", "要求 2.30+"],
                          ["✓", "Python", "3.11.2", "要求 3.9+"]],
        "findings": [
            ["warning", "警告", "终端运行的是 %s（0.46.0），它挡住了另一个副本 %s（版本未知）。" % (RUNS, HIDDEN), FIXES[0]],
            ["error", "错误", DANGLING + " 是一个指向不存在文件的链接。", FIXES[1]],
            ["error", "错误", HIDDEN + " 无法运行。", None],
            ["error", "错误", "需要 Git 2.30+，本机未找到。", None],
            ["error", "错误", "需要 Node.js 22+，本机为 18.19.0。", None],
            ["warning", "警告", "npm 的全局目录 /usr/local 对当前用户不可写：npm 全局安装会失败 (EACCES)。", FIXES[2]],
            ["info", "提示", "环境变量 OPENAI_API_KEY 未设置：使用前需要登录或设置 API Key。", None],
            ["warning", "警告", "PATH is longer than a shell reads", None],
            ["error", "错误", "Node.js is too old", None],
        ],
    },
    "en": {
        "copies": [[RUNS, "▶ runs", "0.46.0 · npm", "→\u00a0" + RUNS_FILE],
                   [HIDDEN, None, "version unknown · Official script", None],
                   [DANGLING, None, "version unknown · Unknown", "a link that leads nowhere"]],
        "prerequisites": [["✗", "Node.js", "18.19.0", "Requires 22+"], ["✗", "Git", "Not found", "Requires 2.30+"],
                          ["✓", "Python", "3.11.2", "Requires 3.9+"]],
        "findings": [
            ["warning", "Warning", "A terminal runs %s (0.46.0), which hides another copy, %s (version unknown)."
             % (RUNS, HIDDEN), FIXES[0]],
            ["error", "Error", DANGLING + " is a link that leads nowhere.", FIXES[1]],
            ["error", "Error", HIDDEN + " cannot run.", None],
            ["error", "Error", "Needs Git 2.30+, which this machine does not have.", None],
            ["error", "Error", "Needs Node.js 22+; this machine has 18.19.0.", None],
            ["warning", "Warning", "npm’s global folder /usr/local cannot be written by this user: a global npm "
             "install fails there (EACCES).", FIXES[2]],
            ["info", "Note", "The variable OPENAI_API_KEY is not set: sign in or set the API key before using the tool.",
             None],
            ["warning", "Warning", "PATH is longer than a shell reads", None],
            ["error", "Error", "Node.js is too old", None],
        ],
    },
}
SEVERITY_RGB = {"error": DANGER_RGB, "warning": WARN_RGB, "info": TEXT1_RGB}

QWEN_TOO_OLD = finding("prerequisite_too_old", "error", {"name": "Node.js", "required": "20+", "found": "18.19.0"})
QWEN_NO_GIT = finding("prerequisite_missing", "error", {"name": "Git", "required": "2.30+"})


def diagnoses(by_tool):
    """diagnose_tool answering `by_tool` ({tool id: {ok} or {err}}) and as usual for the others."""
    responses = fixtures.bridge()["responses"]["diagnose_tool"]
    responses["byTool"].update(by_tool)
    return responses


def matching(install, uninstall, source="npm"):
    """codex-cli run by a copy of that source, with the methods that match it."""
    return diagnosis([tool_copy(RUNS, "0.46.0", source, runs=True)], install=install, uninstall=uninstall)


class DoctorPage:
    """Reading the diagnosis block and driving what it feeds."""

    def shown(self):
        return self.js(READ)

    def answered(self):
        return not self.has_class("doctor-result", "hidden")

    def wait_answered(self):
        self.wait_until(self.answered, "the diagnosis")

    def progress(self):
        """(the note under the heading or None, whether 重新诊断 shows that it works)."""
        note = None if self.has_class("doctor-note", "hidden") else self.text("doctor-note")
        busy = self.js("const b = document.getElementById('btn-diagnose');"
                       "return b.getAttribute('aria-disabled') === 'true' && b.classList.contains('busy')")
        return note, busy

    def asked(self, tool_id="codex-cli"):
        return len([c for c in self.calls("diagnose_tool") if c["args"] == {"toolId": tool_id}])

    def chosen(self):
        return (self.el("install-method").get_attribute("value"), self.el("uninstall-method").get_attribute("value"))

    def confirmation_notes(self, list_id="uninstall-confirm-notes"):
        if self.has_class(list_id, "hidden"):
            return []
        return self.js("return [...document.getElementById(arguments[0]).children].map(li => li.textContent)", list_id)

    def show_block(self):
        self.js("document.getElementById('doctor-block').scrollIntoView()")


class BlockTest(DoctorPage, PageTest):
    def test_copies_prerequisites_and_findings_in_both_languages(self):
        self.open_page(fixtures.bilingual_bridge(diagnose_tool=diagnoses({"codex-cli": {"ok": CODEX}}),
                                                 clipboard="record"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.open_card("codex-cli")
        self.wait_answered()
        self.assertEqual(self.shown(), SHOWN["zh"])
        self.assertEqual(self.progress(), (None, False))
        colours = self.js("return [...document.querySelectorAll('#doctor-findings .finding-text')]"
                          ".map(e => getComputedStyle(e).color)")
        self.assertEqual(colours, [SEVERITY_RGB[row[0]] for row in SHOWN["zh"]["findings"]])
        self.assertEqual(self.js("return document.querySelector('.copy-dangling') && "
                                 "getComputedStyle(document.querySelector('.copy-dangling')).color"), WARN_RGB)
        layout = self.js("return (function () {%s})().detail()" % LAYOUT_JS)
        self.assertEqual(layout["problems"], [], "long paths wrap inside the column")
        self.show_block()
        self.shot("detail-doctor-zh")

        # Each fix is copied as it is; nothing runs it.
        buttons = self.driver.find_elements("css selector", "#doctor-findings .btn-copy-fix")
        self.assertEqual([b.text for b in buttons], ["复制"] * 3)
        for button in buttons:
            button.click()
        self.assertEqual(self.js("return __fake.clipboardWrites"), FIXES)
        self.assertEqual(buttons[0].text, "已复制")
        self.assertEqual([c for c in self.calls() if c["cmd"].startswith("start_")], [])

        Select(self.el("lang-select")).select_by_value("en")
        self.wait_until(lambda: self.text("doctor-title") == "Diagnose", "the English page")
        self.assertEqual(self.shown(), SHOWN["en"])
        self.assertEqual(self.text("btn-diagnose"), "Diagnose again")
        self.assertEqual(self.chinese_shown(), [])
        self.show_block()
        self.shot("detail-doctor-en")

    def test_nothing_found_and_a_diagnosis_that_failed(self):
        cases = [
            # (codex-cli's answer, note, what the block shows)
            ({"ok": diagnosis()}, None,
             {"copies": ["PATH 中没有 codex 命令"], "prerequisites": ["无特殊前置条件"], "findings": ["没有发现问题"]}),
            ({"ok": diagnosis([tool_copy(RUNS, "0.46.0", "npm", runs=True)],
                              [prerequisite_row("Node.js", "18+", "22.3.0", True)])},
             None, {"copies": [[RUNS, "▶ 运行此副本", "0.46.0 · npm", None]],
                    "prerequisites": [["✓", "Node.js", "22.3.0", "要求 18+"]], "findings": ["没有发现问题"]}),
            ({"err": "Tool not found"}, "✗ 诊断失败: Tool not found", None),
            # A back end from before the diagnosis.
            ({"err": "Command diagnose_tool not found"}, "✗ 诊断失败: Command diagnose_tool not found", None),
        ]
        for answer, note, shown in cases:
            with self.subTest(answer=answer):
                self.open_page(fixtures.bridge(diagnose_tool=diagnoses({"codex-cli": answer})))
                self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                self.open_card("codex-cli")
                self.wait_until(lambda: self.progress() != ("正在诊断…", True), "the answer")
                self.assertEqual(self.progress(), (note, False))
                self.assertEqual(self.answered(), shown is not None)
                if note:
                    self.assertEqual(self.color(self.el("doctor-note")), DANGER_RGB)
                    self.show_block()
                    self.shot("detail-doctor-failed")
                else:
                    self.assertEqual(self.shown(), shown)
                    self.assertEqual(self.js("return getComputedStyle(document.querySelector('.doctor-none')).color"),
                                     "rgb(63, 185, 80)")


class WhenAskedTest(DoctorPage, BridgeTest):
    bridge_overrides = {"hold": ["diagnose_tool"]}

    def test_asked_when_a_tool_opens_when_its_task_ends_and_on_diagnose_again(self):
        self.assertEqual(self.calls("diagnose_tool"), [], "the dashboard never diagnoses")
        self.open_card("codex-cli")
        self.assertEqual(self.buttons(), (True, False, True, True), "the actions do not wait for the diagnosis")
        self.assertEqual(self.progress(), ("正在诊断…", True))
        self.assertFalse(self.answered())
        # A click while one runs waits for it.
        self.click("btn-diagnose")
        self.painted()
        self.assertEqual(self.asked(), 1)
        self.show_block()
        self.shot("detail-diagnosing")
        self.settle("diagnose_tool", ok=CODEX, tool="codex-cli")
        self.wait_answered()
        self.assertEqual(self.progress(), (None, False))

        cases = [
            # (what happens, asked again)
            (lambda: self.emit("install:complete:claude-code", complete("claude-code", 5, 0)), False),
            (lambda: self.emit("uninstall:complete:codex-cli", complete("codex-cli", 5, 0, verified=fixtures.NOT_FOUND)),
             True),
            (lambda: self.click("btn-diagnose"), True),
            # Back on the dashboard, the next opening asks instead.
            (lambda: (self.click("btn-back"), self.emit("install:complete:codex-cli", complete("codex-cli", 6, 0))),
             False),
        ]
        for happen, again in cases:
            asked = self.asked()
            happen()
            self.painted()
            self.assertEqual(self.asked(), asked + int(again))
            if again:
                # The diagnosis shown stays while the tool is diagnosed again.
                self.assertEqual(self.progress(), ("正在诊断…", True))
                self.assertEqual(self.shown(), SHOWN["zh"])
                self.settle("diagnose_tool", ok=CODEX, tool="codex-cli")
                self.wait_until(lambda: self.progress() == (None, False), "the answer")
        self.open_card("codex-cli")
        self.assertEqual(self.pending(), [("diagnose_tool", "codex-cli")])
        self.assertFalse(self.answered(), "nothing of the earlier opening")

        # A failure takes the diagnosis away; the next one brings it back.
        self.settle("diagnose_tool", ok=CODEX, tool="codex-cli")
        self.wait_answered()
        self.click("btn-diagnose")
        self.settle("diagnose_tool", err="Tool not found", tool="codex-cli")
        self.wait_until(lambda: self.progress() == ("✗ 诊断失败: Tool not found", False), "the failure")
        self.assertFalse(self.answered())
        self.click("btn-diagnose")
        self.assertEqual(self.progress(), ("正在诊断…", True))
        self.settle("diagnose_tool", ok=CODEX, tool="codex-cli")
        self.wait_answered()
        self.assertEqual(self.progress(), (None, False))

    def test_an_answer_for_an_earlier_opening_or_request_is_dropped(self):
        first = matching(1, 1)
        later = diagnosis([tool_copy(HIDDEN, "0.47.0", "script", runs=True)], install=0, uninstall=0)
        later_shown = [[HIDDEN, "▶ 运行此副本", "0.47.0 · 官方脚本", None]]
        self.open_card("claude-code")
        self.reopen("codex-cli")
        self.settle("diagnose_tool", ok=fixtures.DIAGNOSES["claude-code"], tool="claude-code")
        self.painted()
        self.assertEqual(self.progress(), ("正在诊断…", True), "the tool opened before")
        self.assertFalse(self.answered())
        self.settle("diagnose_tool", ok=later, tool="codex-cli")
        self.wait_answered()
        self.assertEqual(self.shown()["copies"], later_shown)

        # In one opening, the diagnosis asked for when a task ended replaces the one asked before it,
        # whichever answers last: neither its copies nor its methods come.
        self.click("btn-diagnose")
        self.emit("install:complete:codex-cli", complete("codex-cli", 9, 0, verified=found("codex-cli 0.47.0")))
        self.settle("diagnose_tool", ok=first, tool="codex-cli")
        self.painted()
        self.assertEqual(self.shown()["copies"], later_shown)
        self.assertEqual(self.chosen(), ("0", "0"))
        self.assertEqual(self.progress(), ("正在诊断…", True))
        self.settle("diagnose_tool", ok=later, tool="codex-cli")
        self.wait_until(lambda: self.progress() == (None, False), "the later answer")
        self.assertEqual(self.shown()["copies"], later_shown)
        self.assertEqual(self.chosen(), ("0", "0"))
        self.assertEqual(self.pending(), [])


class PreselectTest(DoctorPage, BridgeTest):
    bridge_overrides = {"hold": ["diagnose_tool"]}
    INSTALLS = [fixtures.CODEX_LINUX_A, fixtures.CODEX_LINUX_B]
    UNINSTALLS = [CODEX_LINUX_UNINSTALL, CODEX_NPM_UNINSTALL]

    def scripts(self):
        return self.text("install-script"), self.text("uninstall-script")

    def test_the_matching_methods_are_chosen_once_the_diagnosis_names_them(self):
        cases = [
            # (matching install, matching uninstall, install chosen, uninstall chosen)
            (1, 1, 1, 1),
            (0, 1, 0, 1),
            (None, None, 0, 0),
            # Not a place among this system's methods, or not a whole number: the first stays.
            (2, -1, 0, 0),
            ("1", 1.5, 0, 0),
        ]
        for install, uninstall, install_chosen, uninstall_chosen in cases:
            with self.subTest(install=install, uninstall=uninstall):
                self.load()
                self.open_card("codex-cli")
                self.assertEqual(self.chosen(), ("0", "0"), "the first methods until the diagnosis answers")
                self.settle("diagnose_tool", ok=matching(install, uninstall), tool="codex-cli")
                self.wait_answered()
                self.assertEqual(self.chosen(), (str(install_chosen), str(uninstall_chosen)))
                self.assertEqual(self.scripts(), (self.INSTALLS[install_chosen], self.UNINSTALLS[uninstall_chosen]))
                self.click("btn-install")
                self.wait_until(lambda: self.calls("start_install"), "the install")
                self.assertEqual(self.calls("start_install")[0]["args"],
                                 {"toolId": "codex-cli", "methodIndex": install_chosen})

    def test_a_method_the_user_chose_stays_chosen(self):
        self.open_card("codex-cli")
        Select(self.el("install-method")).select_by_value("1")
        self.settle("diagnose_tool", ok=matching(0, 1), tool="codex-cli")
        self.wait_answered()
        self.assertEqual(self.chosen(), ("1", "1"), "the user's install method, the matching uninstall one")
        Select(self.el("uninstall-method")).select_by_value("0")
        # Diagnosed again after a task: what the user chose stays.
        self.emit("install:complete:codex-cli", complete("codex-cli", 9, 0, verified=found("codex-cli 0.46.0")))
        self.settle("diagnose_tool", ok=matching(0, 1), tool="codex-cli")
        self.wait_until(lambda: self.progress() == (None, False), "the second diagnosis")
        self.assertEqual(self.chosen(), ("1", "0"))
        self.assertEqual(self.scripts(), (self.INSTALLS[1], self.UNINSTALLS[0]))
        # The next opening starts afresh.
        self.reopen("codex-cli")
        self.settle("diagnose_tool", ok=matching(0, 1), tool="codex-cli")
        self.wait_answered()
        self.assertEqual(self.chosen(), ("0", "1"))


class InstallConfirmTest(DoctorPage, BridgeTest):
    def open_qwen(self, findings, **overrides):
        self.load(diagnose_tool=diagnoses({"qwen-code": {"ok": diagnosis(findings=findings)}}), **overrides)
        self.open_card("qwen-code")

    def test_an_unmet_prerequisite_asks_first(self):
        modal = "install-confirm-modal"
        cases = [
            # (findings, what the confirmation says)
            ([QWEN_TOO_OLD], ["Qwen Code 需要 Node.js 20+，本机为 18.19.0。"]),
            ([QWEN_NO_GIT, finding("api_key_missing", "info", {"variable": "DASHSCOPE_API_KEY"}), QWEN_TOO_OLD],
             ["Qwen Code 需要 Git 2.30+，本机未找到。", "Qwen Code 需要 Node.js 20+，本机为 18.19.0。"]),
        ]
        closers = [
            ("取消", lambda: self.driver.find_element("css selector", "#%s .action-row .btn-ghost" % modal).click()),
            ("✕", lambda: self.driver.find_element("css selector", "#%s .modal-close" % modal).click()),
            ("Escape", lambda: self.driver.switch_to.active_element.send_keys(Keys.ESCAPE)),
        ]
        for findings, lines in cases:
            with self.subTest(lines=lines):
                self.open_qwen(findings)
                self.wait_answered()
                for name, close in closers:
                    self.click("btn-install")
                    self.assertTrue(self.modal_open(modal))
                    self.assertEqual(self.confirmation_notes("install-confirm-list"), lines)
                    self.assertEqual(self.text("install-confirm-question"), "仍要安装吗？")
                    self.assertEqual(self.js("return document.activeElement.dataset.close"), modal,
                                     "the dialog opens on its harmless choice")
                    close()
                    self.assertFalse(self.modal_open(modal), name)
                    self.assertEqual(self.calls("start_install"), [])
                    self.assertTrue(self.placeholder_only())
                    self.assertEqual(self.js("return document.activeElement.id"), "btn-install")
                self.click("btn-install")
                self.assertEqual(self.color(self.driver.find_element("css selector", "#install-confirm-list li")),
                                 WARN_RGB)
                self.shot("install-confirm-modal")
                self.click("btn-install-confirm")
                self.assertFalse(self.modal_open(modal))
                self.wait_until(lambda: self.calls("start_install"), "the install")
                self.assertEqual([c["args"] for c in self.calls("start_install")], [{"toolId": "qwen-code", "methodIndex": 0}])
                self.assertEqual(self.terminal()[0], ("system", "▶ 启动安装: Qwen Code (方法 1)"))

    def test_otherwise_the_install_starts_at_once(self):
        cases = [
            # (what, overrides)
            ("warnings and notes only", {"diagnose_tool": diagnoses({"qwen-code": {"ok": CODEX | {"findings": [
                f for f in CODEX["findings"] if not f["code"].startswith("prerequisite_")]}}})}),
            ("before the diagnosis answers",
             {"diagnose_tool": diagnoses({"qwen-code": {"ok": diagnosis(findings=[QWEN_TOO_OLD])}}),
              "hold": ["diagnose_tool"]}),
            ("a diagnosis that failed", {"diagnose_tool": diagnoses({"qwen-code": {"err": "Tool not found"}})}),
        ]
        for what, overrides in cases:
            with self.subTest(case=what):
                self.load(**overrides)
                self.open_card("qwen-code")
                if "hold" not in overrides:
                    self.wait_until(lambda: self.progress()[1] is False, "the answer")
                self.click("btn-install")
                self.assertFalse(self.modal_open("install-confirm-modal"))
                self.wait_until(lambda: self.calls("start_install"), "the install")
                self.assertEqual(self.calls("start_install")[0]["args"], {"toolId": "qwen-code", "methodIndex": 0})

    def test_in_english(self):
        self.open_page(fixtures.bilingual_bridge(language="en", diagnose_tool=diagnoses(
            {"qwen-code": {"ok": diagnosis(findings=[QWEN_NO_GIT, QWEN_TOO_OLD])}})))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.open_card("qwen-code")
        self.wait_answered()
        self.click("btn-install")
        self.assertEqual(self.confirmation_notes("install-confirm-list"),
                         ["Qwen Code needs Git 2.30+, which this machine does not have.",
                          "Qwen Code needs Node.js 20+; this machine has 18.19.0."])
        self.assertEqual([self.text(i) for i in ("install-confirm-title", "install-confirm-question", "btn-install-confirm")],
                         ["Confirm install", "Install anyway?", "Install anyway"])
        self.assertEqual(self.chinese_shown(), [])
        self.shot("install-confirm-modal-en")


class UninstallConfirmTest(DoctorPage, BridgeTest):
    MISMATCH = "此方法与当前运行的副本的安装方式不符（%s）：它可能删除不了该副本。"
    CODEX_FOLDER = "此方法会删除配置文件夹 ~/.codex（配置与登录信息）。"

    def open_dialog(self, method):
        Select(self.el("uninstall-method")).select_by_value(method)
        self.click("btn-uninstall")
        self.assertTrue(self.modal_open("uninstall-confirm-modal"))
        return self.confirmation_notes()

    def test_a_method_that_does_not_match_the_copy_that_runs_and_one_that_deletes_the_settings(self):
        cases = [
            # (the diagnosis, the method chosen, what the dialog says besides the script)
            (matching(1, 1, "npm"), "0", [self.MISMATCH % "npm", self.CODEX_FOLDER]),
            (matching(1, 1, "npm"), "1", []),
            (matching(0, 0, "script"), "1", [self.MISMATCH % "官方脚本"]),
            (matching(0, 0, "script"), "0", [self.CODEX_FOLDER]),
            # Nothing runs or nothing matches: the script alone speaks.
            (diagnosis(), "0", [self.CODEX_FOLDER]),
            (diagnosis(), "1", []),
            (None, "0", [self.CODEX_FOLDER]),
        ]
        for answer, method, notes in cases:
            with self.subTest(answer=answer, method=method):
                if answer is None:
                    self.load(hold=["diagnose_tool"])
                    self.open_card("codex-cli")
                else:
                    self.load(diagnose_tool=diagnoses({"codex-cli": {"ok": answer}}))
                    self.open_card("codex-cli")
                    self.wait_answered()
                self.assertEqual(self.open_dialog(method), notes)
                self.assertEqual(self.text("uninstall-confirm-script"),
                                 [CODEX_LINUX_UNINSTALL, CODEX_NPM_UNINSTALL][int(method)])
                if len(notes) == 2:
                    colours = self.js("return [...document.querySelectorAll('#uninstall-confirm-notes li')]"
                                      ".map(e => getComputedStyle(e).color)")
                    self.assertEqual(colours, [WARN_RGB, WARN_RGB])
                    self.shot("uninstall-confirm-warnings")
                # Only the confirmation runs it.
                self.assertEqual(self.calls("start_uninstall"), [])
                self.click("btn-uninstall-confirm")
                self.wait_until(lambda: self.calls("start_uninstall"), "the uninstall")
                self.assertEqual(self.calls("start_uninstall")[0]["args"], {"toolId": "codex-cli", "methodIndex": int(method)})

    def test_the_settings_folder_a_script_deletes_is_named_as_the_script_names_it(self):
        # The catalog's uninstall scripts of every system, and a few more, as methods of one tool.
        one = "此方法会删除配置文件夹 %s（配置与登录信息）。"
        cases = [
            # (script, the note, in English)
            (CODEX_LINUX_UNINSTALL, one % "~/.codex", "This method deletes the settings folder ~/.codex (your settings and sign-in)."),
            (fixtures.CLAUDE_LINUX_UNINSTALL, one % "~/.claude", None),
            ("Remove-Item -Recurse -Force \"$env:USERPROFILE\\.codex\" -ErrorAction SilentlyContinue; "
             "Write-Host '已卸载 codex-cli(已删除 .codex 目录)'", one % "$env:USERPROFILE\\.codex", None),
            ("Remove-Item -Force \"$env:USERPROFILE\\.local\\bin\\claude.exe\" -ErrorAction SilentlyContinue; "
             "Remove-Item -Recurse -Force \"$env:USERPROFILE\\.claude\" -ErrorAction SilentlyContinue; "
             "Write-Host '已卸载 claude-code(已删除二进制和配置目录)'", one % "$env:USERPROFILE\\.claude", None),
            ("npm uninstall -g @qwen-code/qwen-code && rmdir /s /q \"%USERPROFILE%\\.qwen\" 2>nul & echo 已卸载 qwen-code",
             one % "%USERPROFILE%\\.qwen", None),
            ("rm -rf ~/.opencode && rm -f /usr/local/bin/opencode && echo '已卸载 opencode'", one % "~/.opencode", None),
            ("rm -rf ~/.qwen ~/.config/qwen", one % "~/.qwen、~/.config/qwen",
             "This method deletes the settings folders ~/.qwen, ~/.config/qwen (your settings and sign-in)."),
            ("rmdir /s /q %APPDATA%\\tool", "此方法会删除一个配置文件夹（配置与登录信息）。",
             "This method deletes a settings folder (your settings and sign-in)."),
            # What deletes no folder of the user's settings.
            (CODEX_NPM_UNINSTALL, None, None),
            ("rm -f ~/.local/bin/claude", None, None),
            ("rm -rf /opt/tool", None, None),
            ("echo '请手动删除您 git clone 的 hermes-agent 目录:'; echo '  rm -rf <你的克隆路径>/hermes-agent'", None, None),
        ]
        tools = copy.deepcopy(fixtures.TOOLS)
        tools[1]["uninstall_commands"] = [fixtures.method("linux", script, "方法 %d" % n)
                                          for n, (script, _, _) in enumerate(cases)]
        for language in ("zh", "en"):
            self.load(tools=tools, get_settings={"ok": settings(language)})
            self.open_card("codex-cli")
            self.wait_answered()
            for n, (script, zh, en) in enumerate(cases):
                note = zh if language == "zh" else en
                if language == "en" and zh is not None and en is None:
                    continue
                with self.subTest(language=language, script=script):
                    self.assertEqual(self.open_dialog(str(n)), [note] if note else [])
                    self.assertEqual(self.text("uninstall-confirm-script"), script)
                    self.driver.find_element("css selector", "#uninstall-confirm-modal .modal-close").click()


class DevelopmentTest(DoctorPage, PageTest):
    def test_the_development_tool_is_diagnosed_from_sample_data(self):
        self.open_page()
        self.wait_until(lambda: self.cards(), "the development card")
        self.open_card("claude-code")
        self.wait_answered()
        shown = self.shown()
        self.assertEqual([row[:2] for row in shown["copies"]],
                         [["/usr/local/bin/claude", "▶ 运行此副本"], ["/home/dev/.local/bin/claude", None]])
        self.assertEqual(shown["copies"][0][2], "2.1.0 · npm")
        self.assertEqual(shown["findings"], [
            ["warning", "警告", "终端运行的是 /usr/local/bin/claude（2.1.0），它挡住了另一个副本 "
             "/home/dev/.local/bin/claude（2.1.5）。", "npm uninstall -g @anthropic-ai/claude-code"],
            ["info", "提示", "环境变量 CLAUDE_API_KEY 未设置：使用前需要登录或设置 API Key。", None],
        ])
        self.show_block()
        self.shot("dev-doctor")


if __name__ == "__main__":
    unittest.main()
