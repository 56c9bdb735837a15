# bash completion for orvanta-cli
_orvanta_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="list show install uninstall update verify doctor history log settings policy versions rollback export apply check serve"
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
      elif [[ $prev == --version ]]; then
        # The versions the registry lists for the tool named before.
        local tool
        for tool in "${COMP_WORDS[@]:2}"; do
          [[ " $tools " == *" $tool "* ]] && break
        done
        words=$(orvanta-cli --json versions "$tool" 2>/dev/null |
          grep -o '"version":"[^"]*"' | cut -d '"' -f 4)
      elif [[ $sub == install ]]; then
        words="$tools --method --version --dry-run --json --help"
      else
        words="$tools --method --dry-run --json --help"
      fi
      ;;
    update) words="$tools --all --dry-run --json --help" ;;
    rollback) words="$tools --dry-run --json --help" ;;
    serve) words="--port --no-open --help" ;;
    verify | show | versions | doctor) words="$tools --json --help" ;;
    settings)
      if [[ $prev == --language ]]; then
        words="zh en system"
      elif [[ $prev == --background-checks ]]; then
        words="on off"
      else
        words="--language --background-checks --at-login --json --help"
      fi
      ;;
    policy)
      case $prev in
        --ignore-updates) words="true false" ;;
        --auto-update) words="on off" ;;
        --skip-version | --min-age-days) return ;;
        *) words="$tools --skip-version --clear-skip --ignore-updates --min-age-days --auto-update --json --help" ;;
      esac
      ;;
    export)
      if [[ $prev == --file ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi
      words="--file --json --help"
      ;;
    apply)
      # The bundle file, then the flags.
      mapfile -t COMPREPLY < <(compgen -f -- "$cur"; compgen -W "--dry-run --json --help" -- "$cur")
      return
      ;;
    check) words="--notify --apply --json --help" ;;
    history) [[ $prev == --limit ]] && return; words="--limit --open-folder --json --help" ;;
    log)
      # last (the newest record), then the records of the history, newest first.
      words="last --json --help $(orvanta-cli --json history 2>/dev/null |
        grep -o '"record_id":"[^"]*"' | cut -d '"' -f 4)"
      ;;
    *) words="--json --help" ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _orvanta_cli orvanta-cli
