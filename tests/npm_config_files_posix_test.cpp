/*
 * Checks that npm's settings can be worked out from its npmrc files and the environment without
 * running npm. The first tests parse single texts; the rest build a small npm installation in a
 * temporary directory and read the merged result. Values are layered from the environment through
 * the user's, the global and the builtin file. Where the files cannot settle the answer, the
 * reading holds no config but a reason to ask npm itself.
 */
#include "core/updates/npm_config_files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using Kind = NpmrcValue::Kind;

// Lines as users and installers write them in their npmrc files.
TEST(Npmrc, ReadsLinesAsNpmsIniReaderDoes) {
  const platform::Environment env{{"NPM_TOKEN", "s3cret"}, {"HOME", "/home/ada"}};
  struct Case {
    const char* name;
    std::string text;
    std::string key;
    Kind kind;
    std::string value;  // the text, or the list's items joined by ","
    // The name of a variable the value refers to but the environment lacks; empty for the cases
    // where there is none.
    std::string unset = {};
  };
  // Bare words such as false and null get a kind of their own, and a key without a value is true.
  // A variable that is not set stays in the text as written and its name is recorded, while the
  // form with a question mark becomes empty text and records nothing.
  const std::vector<Case> cases{
      {"plain", "registry=https://registry.npmmirror.com/\n", "registry", Kind::Text,
       "https://registry.npmmirror.com/"},
      {"spaces around", "prefix = ~/.npm-global  \n", "prefix", Kind::Text, "~/.npm-global"},
      {"crlf", "registry=http://a.example/\r\nproxy=http://p:3128\r\n", "proxy", Kind::Text,
       "http://p:3128"},
      {"token from the environment",
       "//registry.npmjs.org/:_authToken=${NPM_TOKEN}\n", "//registry.npmjs.org/:_authToken",
       Kind::Text, "s3cret"},
      {"scope", "@myco:registry=https://npm.myco.example/\n", "@myco:registry", Kind::Text,
       "https://npm.myco.example/"},
      {"bare false", "strict-ssl=false\n", "strict-ssl", Kind::False, ""},
      {"key alone is true", "always-auth\n", "always-auth", Kind::True, ""},
      {"null", "cafile=null\n", "cafile", Kind::Null, ""},
      {"double quotes", "cafile=\"/etc/ssl/My CA.pem\"\n", "cafile", Kind::Text, "/etc/ssl/My CA.pem"},
      {"single quotes keep a ;", "proxy='http://p:3128/;x'\n", "proxy", Kind::Text,
       "http://p:3128/;x"},
      {"comment after a value", "proxy=http://p:3128 ; the office's\n", "proxy", Kind::Text,
       "http://p:3128"},
      {"escaped #", "cafile=/certs/\\#1.pem\n", "cafile", Kind::Text, "/certs/#1.pem"},
      {"list", "noproxy[]=localhost\nnoproxy[]=.corp.example\n", "noproxy", Kind::List,
       "localhost,.corp.example"},
      {"the later line wins", "registry=http://a.example/\nregistry=http://b.example/\n",
       "registry", Kind::Text, "http://b.example/"},
      {"optional variable", "proxy=${NO_SUCH_PROXY?}\n", "proxy", Kind::Text, ""},
      {"escaped variable", "proxy=\\${NPM_TOKEN}\n", "proxy", Kind::Text, "${NPM_TOKEN}"},
      {"unset variable", "registry=https://${MIRROR}/\n", "registry", Kind::Text,
       "https://${MIRROR}/", "MIRROR"},
  };
  for (const Case& c : cases) {
    const auto values = parse_npmrc(c.text, env);
    const auto it = values.find(c.key);
    // Stops here if the key is missing, since the lines below dereference the iterator.
    ASSERT_NE(it, values.end()) << c.name;
    EXPECT_EQ(it->second.kind, c.kind) << c.name;
    std::string got = it->second.text;
    // A list keeps its values in items rather than text, so they are joined with commas to fit the
    // table's single string: localhost,.corp.example.
    if (c.kind == Kind::List) {
      got.clear();
      for (const std::string& item : it->second.items) got += (got.empty() ? "" : ",") + item;
    }
    EXPECT_EQ(got, c.value) << c.name;
    EXPECT_EQ(it->second.unset.empty() ? "" : it->second.unset.front(), c.unset) << c.name;
  }
}

// A key after [profile] belongs to that section and must not override the registry above it. The
// size of 1 shows that it is not kept under some other name either.
TEST(Npmrc, SkipsCommentsAndSectionsKeys) {
  const auto values = parse_npmrc(
      "; npm's own comment\n# another\nregistry=http://top.example/\n"
      "[profile]\nregistry=http://section.example/\n",
      {});
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values.at("registry").text, "http://top.example/");
}

// An npm installed as its installers leave it: its package under
// <prefix>/lib/node_modules/npm, its command and Node.js in <prefix>/bin.
class NpmFiles : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it, and members are initialised in the
  // order they are declared.
  test::TempDir root;
  fs::path home = root.path() / "home";
  fs::path prefix = root.path() / "node";
  fs::path package = prefix / "lib/node_modules/npm";
  platform::Environment env;

  // Also called again by the last test, which is why it assigns env as a whole instead of adding
  // to it.
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(package / "bin");
    fs::create_directories(prefix / "bin");
    write(package / "package.json", R"({"name":"npm","version":"10.9.2"})");
    // This stub and the one for node exit with 1, so a setting that a test gets back cannot have
    // come from running them.
    write(package / "bin/npm-cli.js", "#!/bin/sh\nexit 1\n");
    fs::permissions(package / "bin/npm-cli.js", fs::perms::owner_all);
    // The link's target is relative to prefix/bin, so it leads to the package under the same
    // prefix, and npm's package can be found from the command on PATH.
    fs::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", prefix / "bin/npm");
    write(prefix / "bin/node", "#!/bin/sh\nexit 1\n");
    fs::permissions(prefix / "bin/node", fs::perms::owner_all);
    env = {{"HOME", home.string()}, {"PATH", (prefix / "bin").string() + ":/usr/bin:/bin"}};
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  NpmConfig read() {
    NpmConfigReading r = read_npm_config_files(env);
    EXPECT_TRUE(r.config) << r.ask_npm;
    // A failed reading is reported with its reason, then replaced by an empty config so the
    // caller's checks can go on without dereferencing nothing.
    return r.config.value_or(NpmConfig{});
  }
};

TEST_F(NpmFiles, FindsNpmsPackageAndItsNode) {
  const auto npm = find_npm_install(env);
  ASSERT_TRUE(npm);
  // Both sides are made canonical, so a symbolic link in the temporary directory's own path makes
  // no difference.
  EXPECT_EQ(fs::canonical(npm->package), fs::canonical(package));
  ASSERT_TRUE(npm->node);
  EXPECT_EQ(*npm->node, fs::canonical(prefix / "bin/node"));
}

TEST_F(NpmFiles, WithoutAnyFileTakesNpmsDefaults) {
  const NpmConfig c = read();
  EXPECT_EQ(c.registry, "https://registry.npmjs.org/");
  // No file names a prefix, so it is derived from where Node.js is: the directory above the bin
  // that holds it.
  EXPECT_EQ(c.prefix, fs::canonical(prefix));
  EXPECT_TRUE(c.strict_ssl);
  EXPECT_FALSE(c.proxy);
  EXPECT_FALSE(c.ca_file);
  // User, global, builtin: the order in which a value is looked for. The paths are listed although
  // none of the three files exists here.
  const std::vector<fs::path> files{home / ".npmrc", fs::canonical(prefix) / "etc/npmrc",
                                    fs::canonical(package) / "npmrc"};
  EXPECT_EQ(c.npmrc_files, files);
}

TEST_F(NpmFiles, EachValueComesFromTheFirstLayerThatSetsIt) {
  // npm's builtin file sends global installs to /usr/local, as distributions'
  // npm packages do; the global file under that prefix sets a mirror and a
  // scope; the user's file sets a proxy and its own mirror; the environment
  // turns strict TLS off.
  const fs::path global_prefix = root.path() / "usr-local";
  // This has to be settled before the global file can be found: the builtin prefix moves that file
  // from node/etc/npmrc to usr-local/etc/npmrc.
  write(package / "npmrc", "prefix=" + global_prefix.string() + "\n");
  write(global_prefix / "etc/npmrc",
        "registry=https://global.example/npm\n@corp:registry=https://corp.example/\n"
        "cafile=/etc/ssl/corp.pem\nnoproxy=localhost,.corp.example\n");
  write(home / ".npmrc", "registry=https://user.example/\nhttps-proxy=http://proxy:3128\n");
  // The name's case and its underscores don't matter: NPM_CONFIG_STRICT_SSL sets strict-ssl.
  env["NPM_CONFIG_STRICT_SSL"] = "false";
  const NpmConfig c = read();
  EXPECT_EQ(c.prefix, global_prefix);
  // Both files set a registry and the user's wins, while the scope, certificate file and noproxy
  // list still come from the global one. Layers are merged key by key, not file by file.
  EXPECT_EQ(c.registry, "https://user.example/");
  EXPECT_EQ(c.scope_registries, (std::map<std::string, std::string>{{"@corp", "https://corp.example/"}}));
  EXPECT_EQ(c.https_proxy, "http://proxy:3128");
  EXPECT_EQ(c.ca_file, "/etc/ssl/corp.pem");
  EXPECT_EQ(c.no_proxy, "localhost,.corp.example");
  EXPECT_FALSE(c.strict_ssl);
  EXPECT_EQ(c.npmrc_files[1], global_prefix / "etc/npmrc");
}

TEST_F(NpmFiles, ThePrefixOrderIsTheEnvironmentThenTheUsersFile) {
  write(home / ".npmrc", "prefix=~/.local\n");
  // The tilde stands for HOME in the env passed in, not for the home directory of whoever runs the
  // test.
  EXPECT_EQ(read().prefix, home / ".local");
  // The global file is found under the user's prefix.
  write(home / ".local/etc/npmrc", "registry=http://127.0.0.1:9/\n");
  EXPECT_EQ(read().registry, "http://127.0.0.1:9/");
  // The user's file still says ~/.local at this point, so the environment is shown to outrank it.
  env["npm_config_prefix"] = (root.path() / "elsewhere").string();
  EXPECT_EQ(read().prefix, root.path() / "elsewhere");
  env.erase("npm_config_prefix");
  env["PREFIX"] = (root.path() / "from-prefix").string();
  // Emptied so that no prefix is left in the user's file; with npm_config_prefix erased as well,
  // PREFIX decides.
  write(home / ".npmrc", "");
  EXPECT_EQ(read().prefix, root.path() / "from-prefix");
}

TEST_F(NpmFiles, TheUsersFileCanBeMovedAndNamesVariables) {
  const fs::path moved = root.path() / "conf/npmrc";
  // Variables are replaced in keys as well as in values. TOKEN is not set, yet the reading still
  // succeeds: a missing variable in this login entry does not force a question to npm, unlike one
  // in the registry.
  write(moved, "registry=https://${MIRROR_HOST}/\n//${MIRROR_HOST}/:_authToken=${TOKEN}\n");
  // A decoy in the usual place: its registry would show up if the moved file were added to it
  // rather than read in its stead.
  write(home / ".npmrc", "registry=https://not-this.example/\n");
  env["npm_config_userconfig"] = moved.string();
  env["MIRROR_HOST"] = "mirror.example";
  const NpmConfig c = read();
  EXPECT_EQ(c.registry, "https://mirror.example/");
  EXPECT_EQ(c.npmrc_files[0], moved);
}

TEST_F(NpmFiles, AsksNpmWhereAFileHoldsWhatCannotBeRead) {
  struct Case {
    const char* name;
    // Each step changes the fresh installation or env in one way, and runs inside the loop, not
    // while the table is built.
    std::function<void()> arrange;
  };
  const std::vector<Case> cases{
      {"a variable that is not set", [&] { write(home / ".npmrc", "registry=${NOT_SET}\n"); }},
      {"a user file that is no file", [&] { fs::create_directories(home / ".npmrc"); }},
      {"a registry that is not a web address", [&] { write(home / ".npmrc", "registry=true\n"); }},
      {"strict-ssl neither true nor false",
       [&] { write(package / "npmrc", "strict-ssl=sometimes\n"); }},
      {"a key spelt twice in the environment",
       [&] {
         // Two spellings of one key with different values leave no way to tell which one npm would
         // take.
         env["npm_config_registry"] = "http://a.example/";
         env["NPM_CONFIG_REGISTRY"] = "http://b.example/";
       }},
      {"an npm that is no npm package",
       [&] { fs::remove(package / "package.json"); }},
  };
  for (const Case& c : cases) {
    // Clears the root's contents and builds the installation anew, so one case's damage, such as a
    // directory in place of .npmrc or a deleted package.json, does not reach the next.
    for (const auto& entry : fs::directory_iterator(root.path())) fs::remove_all(entry.path());
    SetUp();
    c.arrange();
    // Called directly because the fixture's read() counts a missing config as a failure, and here
    // it is the expected result.
    const NpmConfigReading r = read_npm_config_files(env);
    EXPECT_FALSE(r.config) << c.name;
    EXPECT_FALSE(r.ask_npm.empty()) << c.name;
  }
}

}  // namespace
}  // namespace orvanta
