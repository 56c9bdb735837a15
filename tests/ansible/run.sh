#!/usr/bin/env bash
# The Ansible collection (contrib/ansible) with Debian's ansible-core, against this machine over
# the local connection: the playbook drives the build's orvanta-cli on a home of its own, with the
# fixture programs in place of curl, npm and node and a registry of our own on 127.0.0.1.
#   ORVANTA_BUILD=<build folder with orvanta-cli>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ORVANTA_BUILD:-$root/build}
for need in ansible-playbook ansible-doc; do
  command -v "$need" >/dev/null || { echo "ansible tests: $need is missing (scripts/deps.sh test)" >&2; exit 1; }
done

scratch=$(mktemp -d)
registry_pid=
cleanup() {
  local status=$?
  if [[ -n $registry_pid ]]; then
    kill "$registry_pid" 2>/dev/null || true
    wait "$registry_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_STATE_HOME=$scratch/home/.local/state
mkdir -p "$HOME"
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

# Codex CLI's versions as the registry writes them: older times with ".000Z", recent ones with
# "+00:00".
registry=$scratch/registry
mkdir -p "$registry"
/usr/bin/python3 - "$registry" <<'PY'
import datetime, json, os, sys
now = datetime.datetime.now(datetime.timezone.utc)
def when(days):
    t = now - datetime.timedelta(days=days)
    return t.strftime("%Y-%m-%dT%H:%M:%S") + ("+00:00" if days <= 30 else ".000Z")
versions = {"0.170.0": 60, "0.175.0": 20, "0.177.3": 2}
doc = {"_id": "@openai/codex", "name": "@openai/codex", "dist-tags": {"latest": "0.177.3"},
       "time": {"created": when(400), "modified": when(2), **{v: when(d) for v, d in versions.items()}},
       "versions": {v: {"name": "@openai/codex", "version": v, "engines": {"node": ">=16"}} for v in versions}}
with open(os.path.join(sys.argv[1], "@openai_codex.json"), "w") as f:
    json.dump(doc, f)
PY
exec {port_fd}< <(exec /usr/bin/python3 "$root/tests/fixtures/registry.py" "$registry")
registry_pid=$!
read -r -u "$port_fd" port

export ORVANTA_FAKE_NPM_REGISTRY=$registry
export ORVANTA_FAKE_NPM_REGISTRY_URL=http://127.0.0.1:$port/
export ORVANTA_FAKE_NPM_PREFIX=$HOME/.local
export PATH=$root/tests/fixtures/bin:$build:/usr/bin:/bin
export ANSIBLE_COLLECTIONS_PATH=$root/contrib/ansible
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCAL_TEMP=$scratch/ansible-local

echo "-- ansible-doc of each module"
for module in tool facts bundle; do
  doc=$(ansible-doc -t module "orvanta.tools.$module") || { echo "ansible-doc orvanta.tools.$module failed" >&2; exit 1; }
  grep -q "executable" <<<"$doc" || { echo "ansible-doc orvanta.tools.$module: no options" >&2; exit 1; }
done

echo "-- ansible-test's sanity tests that need nothing from the network"
# The others install their requirements with pip first, which a machine without network cannot.
# ansible-test writes its results beside the collection: a copy of it, then.
mkdir -p "$scratch/sanity"
cp -r "$root/contrib/ansible/ansible_collections" "$scratch/sanity/"
offline=(action-plugin-docs compile empty-init future-import-boilerplate line-endings
  metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-get-exception
  no-illegal-filenames no-main-display no-smart-quotes no-unicode-literals replace-urlopen shebang
  symlinks use-argspec-type-path use-compat-six)
(cd "$scratch/sanity/ansible_collections/orvanta/tools" &&
  ansible-test sanity --python "$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
    "${offline[@]/#/--test=}")

echo "-- the playbook"
ansible-playbook -i localhost, -c local "$here/playbook.yml"

echo "-- a failing install fails the play with orvanta-cli's message"
if out=$(ansible-playbook -i localhost, -c local "$here/failing.yml" 2>&1); then
  echo "the play with a failing install succeeded:" >&2
  echo "$out" >&2
  exit 1
fi
grep -q "OpenCode failed: the script ended with exit code 22" <<<"$out" || { echo "$out" >&2; exit 1; }
grep -q '"rc": 22' <<<"$out" || { echo "$out" >&2; exit 1; }
echo "ansible tests: passed"
