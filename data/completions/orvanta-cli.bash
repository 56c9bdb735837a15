# bash completion for orvanta-cli
_orvanta_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="list show install uninstall update verify doctor history log settings policy"
  local tools="claude-code codex-cli qwen-code opencode hermes-agent"
  local i sub=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) sub=${COMP_WORDS[i]}; break ;;
    esac
  done
  local words
  case $sub in
    "") words="$commands --json --help --version" ;;
    install | uninstall)
      if [[ $prev == --method ]]; then
        words="1 2 3"
      else
        words="$tools --method --json --help"
      fi
      ;;
    update) words="$tools --all --json --help" ;;
    verify | show) words="$tools --json --help" ;;
    settings)
      if [[ $prev == --language ]]; then
        words="zh en system"
      else
        words="--language --json --help"
      fi
      ;;
    policy)
      case $prev in
        --ignore-updates) words="true false" ;;
        --skip-version | --min-age-days) return ;;
        *) words="$tools --skip-version --clear-skip --ignore-updates --min-age-days --json --help" ;;
      esac
      ;;
    history) [[ $prev == --limit ]] && return; words="--limit --json --help" ;;
    log)
      # The records of the history, newest first.
      words="--json --help $(orvanta-cli --json history 2>/dev/null |
        grep -o '"record_id":"[^"]*"' | cut -d '"' -f 4)"
      ;;
    *) words="--json --help" ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _orvanta_cli orvanta-cli
