"""The page's fonts under the system languages of a Linux desktop.

fontconfig answers a family it does not have with a substitute, WebKitGTK may take it, and which
substitute comes back depends on the system language. So the real window is started under a
Chinese and an English system language, each once with every font of this machine and once with
only the fonts that the app's run-time packages bring (what a fresh Debian desktop has for sure),
and the page's monospaced texts are measured where they are drawn.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import support
from test_app import AppCase

DEPS = os.path.join(support.ROOT, "scripts", "deps.sh")
HEADLESS = os.path.join(support.BUILD, "orvanta-headless")
# The document, its stylesheets and every module of the page.
PAGE_FILES = ["index.html"] + sorted(
    os.path.relpath(os.path.join(folder, name), os.path.join(support.ROOT, "ui"))
    for folder, _, names in os.walk(os.path.join(support.ROOT, "ui", "assets"))
    for name in names if name.endswith((".js", ".css")))
FONT_FILE_ENDINGS = (".ttf", ".otf", ".ttc", ".pfb", ".otb", ".pcf.gz")

# A run of narrow and a run of wide letters: equally long in a monospaced face.
RUN = 16

# Lines of every console style, as an install shows them; for the screenshots.
SAMPLE_LINES = [
    ("system", "▶ claude-code 安装开始 (task 1)"),
    ("stdout", "git clone https://example.invalid/repo.git"),
    ("stdout", "  1%  |  12 MiB  |  3.1 MB/s"),
    ("stdout", " 48%  | 480 MiB  | 12.6 MB/s"),
    ("stdout", "下载完成 100% (5/5)，正在安装…"),
    ("stderr", "warning: 配置文件不存在, 使用默认值"),
    ("system", "⏹ 已发送取消信号"),
    ("success", "✓ 安装完成 (exit 0)"),
    ("error", "✗ 安装失败"),
]


def run_time_font_packages():
    listed = subprocess.run(["bash", DEPS, "--list", "build"], check=True, capture_output=True,
                            text=True).stdout.split()
    return [p for p in listed if p.startswith("fonts-")]


def package_font_files(packages):
    listed = subprocess.run(["dpkg", "-L"] + packages, check=True, capture_output=True,
                            text=True).stdout.splitlines()
    return sorted(p for p in listed if p.endswith(FONT_FILE_ENDINGS))


def write_run_time_fonts_config(folder):
    """A fontconfig file that lets through only the fonts of the app's run-time packages.

    fontconfig checks its accept and reject globs on every directory it walks as well as on every
    font file, so the folders above the accepted files are accepted too.
    """
    files = package_font_files(run_time_font_packages())
    accepted = set(files)
    for path in files:
        parent = os.path.dirname(path)
        while parent not in ("", "/"):
            accepted.add(parent)
            parent = os.path.dirname(parent)
    globs = "\n".join("      <glob>%s</glob>" % p for p in sorted(accepted))
    path = os.path.join(folder, "fonts.conf")
    with open(path, "w") as f:
        f.write("""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <selectfont>
    <rejectfont><glob>*</glob></rejectfont>
    <acceptfont>
%s
    </acceptfont>
  </selectfont>
</fontconfig>
""" % globs)
    return path, files


def backend_texts():
    """The catalog and the app's self-description, as the back end hands them to the page."""
    requests = "".join(json.dumps({"id": i, "cmd": cmd}) + "\n"
                       for i, cmd in enumerate(["get_app_info", "get_all_tools"]))
    out = subprocess.run([HEADLESS], input=requests, check=True, capture_output=True, text=True,
                         timeout=60).stdout
    replies = [json.loads(line) for line in out.splitlines()]
    return [json.dumps(r["ok"], ensure_ascii=False) for r in replies if "id" in r]


def page_characters():
    """Every character beyond ASCII that the page can show: its own texts and the back end's."""
    texts = backend_texts()
    for name in PAGE_FILES:
        with open(os.path.join(support.ROOT, "ui", name), encoding="utf-8") as f:
            texts.append(f.read())
    return sorted({ch for text in texts for ch in text if ord(ch) > 127})


class Symbols(unittest.TestCase):
    """Every character of the page has a font among the app's run-time packages."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvanta-fonts-")
        cls.config, cls.files = write_run_time_fonts_config(cls.folder)
        cls.env = dict(os.environ, FONTCONFIG_FILE=cls.config)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def fc_list(self, pattern, element):
        return subprocess.run(["fc-list", pattern, element], env=self.env, check=True,
                              capture_output=True, text=True).stdout.split("\n")

    def test_the_config_sees_only_the_run_time_fonts(self):
        seen = sorted({f.rstrip(": ") for f in self.fc_list(":", "file") if f})
        self.assertTrue(seen)
        self.assertEqual([f for f in seen if f not in self.files], [])

    def test_every_character_of_the_page_has_a_font(self):
        chars = page_characters()
        # The texts of both sides: the page's symbols and the catalog's Chinese punctuation.
        self.assertTrue({"⏹", "▶", "✓", "✗", "✕", "安", "，", "©"} <= set(chars), chars)
        missing = ["U+%04X %s" % (ord(ch), ch) for ch in chars
                   if not any(self.fc_list(":charset=%x" % ord(ch), "family"))]
        self.assertEqual(missing, [], "no font of %s has these" % " ".join(run_time_font_packages()))


class PageFonts:
    """The window's monospaced texts and symbols, under one system language and one set of fonts.

    Mixed into an AppCase: the app inherits the language and the font configuration when
    WebKitWebDriver starts it.
    """

    LANG = None
    NAVIGATOR_LANGUAGE = None
    RUN_TIME_FONTS_ONLY = False

    @classmethod
    def setUpClass(cls):
        cls.fonts_folder = tempfile.mkdtemp(prefix="orvanta-fonts-")
        saved = {k: v for k, v in os.environ.items()
                 if k.startswith("LC_") or k in ("LANG", "LANGUAGE", "FONTCONFIG_FILE")}
        for k in saved:
            del os.environ[k]
        os.environ["LANG"] = cls.LANG
        if cls.RUN_TIME_FONTS_ONLY:
            os.environ["FONTCONFIG_FILE"] = write_run_time_fonts_config(cls.fonts_folder)[0]
        try:
            super().setUpClass()
        except BaseException:
            shutil.rmtree(cls.fonts_folder, ignore_errors=True)
            raise
        finally:
            for k in ("LANG", "FONTCONFIG_FILE"):
                os.environ.pop(k, None)
            os.environ.update(saved)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.fonts_folder, ignore_errors=True)

    def shot_name(self):
        return "fonts-%s-%s" % (self.LANG.split(".")[0],
                                "run-time-fonts" if self.RUN_TIME_FONTS_ONLY else "all-fonts")

    def test_app_runs_under_the_language(self):
        self.assertEqual(self.js("return navigator.language"), self.NAVIGATOR_LANGUAGE)

    def painted(self):
        """Waits until the window has drawn the page's last changes, for a screenshot to show them."""
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")

    def widths(self, selector):
        """Width of a run of "i" and of "M" in the first element matching selector, and of one CJK
        character, each measured in place of the element's own text."""
        return self.js("""
            const [selector, n] = arguments;
            const host = document.querySelector(selector);
            const kept = [...host.childNodes];
            const measure = (text) => {
              const span = document.createElement('span');
              span.textContent = text;
              host.replaceChildren(span);
              const range = document.createRange();
              range.selectNodeContents(span.firstChild);
              return range.getBoundingClientRect().width;
            };
            const result = [measure('i'.repeat(n)), measure('M'.repeat(n)), measure('安'),
                            parseFloat(getComputedStyle(host).fontSize)];
            host.replaceChildren(...kept);
            return result;""", selector, RUN)

    def console_widths(self, kind):
        """The same for console lines of one kind, written through the page's own append."""
        return self.js("""
            const [kind, n] = arguments;
            const measure = (text) => {
              window.__appendTerminal(kind, text);
              const lines = document.querySelectorAll('#terminal .terminal-line');
              const text_node = lines[lines.length - 1].firstChild;
              const range = document.createRange();
              range.setStart(text_node, 0);
              range.setEnd(text_node, text.length);
              return range.getBoundingClientRect().width;
            };
            return [measure('i'.repeat(n)), measure('M'.repeat(n)), measure('安'),
                    parseFloat(getComputedStyle(document.getElementById('terminal')).fontSize)];""",
                       kind, RUN)

    def assert_monospaced(self, where, widths):
        narrow, wide, cjk, size = widths
        with self.subTest(where=where):
            self.assertAlmostEqual(narrow, wide, delta=0.5, msg=(where, widths))
            # A run that is not drawn measures 0 for both letters; it must be there.
            self.assertGreater(narrow, RUN * size * 0.4, (where, widths))
            # Chinese text keeps full-width glyphs, not a narrow stand-in.
            self.assertGreater(cjk, size * 0.9, (where, widths))

    def test_monospaced_texts_keep_their_columns(self):
        self.dashboard()
        self.assert_monospaced("command name on a card", self.widths(".tool-card-bin"))
        self.painted()
        support.screenshot(self.driver, self.shot_name() + "-dashboard")

        self.open_tool("claude-code", "Claude Code")
        self.click("btn-verify")
        support.wait_until(lambda: self.js(
            "return !document.getElementById('verify-result').classList.contains('hidden')"),
            what="the verify result")
        for where, selector in [("install script", "#install-script"),
                                ("uninstall script", "#uninstall-script"),
                                ("configuration guide", "#config-guide"),
                                ("key variable", ".api-key-status .env-name"),
                                ("key value", ".api-key-status .masked"),
                                ("verify result", "#verify-result")]:
            self.assert_monospaced(where, self.widths(selector))
        # stdout and stderr plain, system italic, success and error bold.
        for kind in ["stdout", "stderr", "system", "success", "error"]:
            self.assert_monospaced("console line " + kind, self.console_widths(kind))

        self.click("btn-env-check")
        support.wait_until(lambda: self.js("return document.querySelectorAll('.env-item-value').length"),
                           what="the environment rows")
        self.assert_monospaced("environment version", self.widths(".env-item-value"))
        self.painted()
        support.screenshot(self.driver, self.shot_name() + "-env")
        self.click_outside_dialog("env-modal")

        self.click("btn-clear-terminal")
        for kind, text in SAMPLE_LINES:
            self.js("window.__appendTerminal(arguments[0], arguments[1])", kind, text)
        self.painted()
        support.screenshot(self.driver, self.shot_name())

    def test_every_character_of_the_page_is_drawn(self):
        """Each character is drawn in each of the page's font stacks and styles, not as the
        missing-glyph mark that an unassigned code point gets."""
        missing = self.js("""
            const [chars] = arguments;
            const root = getComputedStyle(document.documentElement);
            const stacks = {mono: root.getPropertyValue('--mono'),
                            page: getComputedStyle(document.body).fontFamily};
            const canvas = document.createElement('canvas');
            canvas.width = canvas.height = 48;
            const g = canvas.getContext('2d', {willReadFrequently: true});
            const draw = (ch, font) => {
              g.clearRect(0, 0, 48, 48);
              g.font = font;
              g.fillStyle = '#fff';
              g.textBaseline = 'middle';
              g.fillText(ch, 6, 24);
              return g.getImageData(0, 0, 48, 48).data.join();
            };
            const result = {unassigned_differ: [], missing: []};
            for (const [name, family] of Object.entries(stacks)) {
              for (const style of ['', 'italic ', 'bold ']) {
                const font = style + '28px ' + family;
                const mark = draw('\\u0378', font);
                // Two unassigned code points must look alike, or the comparison below means nothing.
                if (draw('\\u0379', font) !== mark) result.unassigned_differ.push(name + ' ' + style);
                for (const ch of chars)
                  if (draw(ch, font) === mark) result.missing.push(name + ' ' + style + ch);
              }
            }
            return result;""", page_characters())
        self.assertEqual(missing, {"unassigned_differ": [], "missing": []})


def language_case(name, lang, navigator_language, run_time_fonts_only):
    return type(name, (PageFonts, AppCase), {
        "LANG": lang, "NAVIGATOR_LANGUAGE": navigator_language,
        "RUN_TIME_FONTS_ONLY": run_time_fonts_only, "__module__": __name__})


ChineseAllFonts = language_case("ChineseAllFonts", "zh_CN.UTF-8", "zh-CN", False)
ChineseRunTimeFonts = language_case("ChineseRunTimeFonts", "zh_CN.UTF-8", "zh-CN", True)
EnglishAllFonts = language_case("EnglishAllFonts", "en_US.UTF-8", "en-US", False)
EnglishRunTimeFonts = language_case("EnglishRunTimeFonts", "en_US.UTF-8", "en-US", True)

if __name__ == "__main__":
    unittest.main()
