# fish completion for orvanta-cli
set -l commands list show install uninstall update verify doctor history log settings policy versions rollback export apply check serve
set -l tools claude-code codex-cli qwen-code opencode hermes-agent

complete -c orvanta-cli -f
complete -c orvanta-cli -l json -d 'Print replies and events as JSON lines'
complete -c orvanta-cli -l help -d 'Show help'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'

complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the tools, status, version, update'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a show -d 'Show a tool and the script of each method'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a install -d 'Install a tool'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a uninstall -d 'Uninstall a tool'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a update -d 'Update a tool, or all with --all'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Check that a tool answers --version'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a doctor -d 'Check prerequisites, environment, API keys'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a history -d 'List recent tasks'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a log -d 'Print what a recorded task ran and its output'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a settings -d 'Show or set the language of the window'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a policy -d "Show or change a tool's update policy"
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a versions -d 'List the versions of a tool, newest first'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a rollback -d 'Go back to the version before the last update'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a export -d "Write this machine's tools as a bundle file"
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a apply -d 'Make this machine match a bundle file'
complete -c orvanta-cli -n "__fish_seen_subcommand_from export" -l file -r -F -d 'Write the bundle to this file'
complete -c orvanta-cli -n "__fish_seen_subcommand_from apply" -F
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a check -d 'Check every tool for updates and print the offers'
complete -c orvanta-cli -n "not __fish_seen_subcommand_from $commands" -a serve -d 'Show the page in your own browser, served on 127.0.0.1'
complete -c orvanta-cli -n "__fish_seen_subcommand_from serve" -l port -r -d 'The port to listen on (0: any free port)'
complete -c orvanta-cli -n "__fish_seen_subcommand_from serve" -l no-open -d 'Print the address without opening the browser'

complete -c orvanta-cli -n "__fish_seen_subcommand_from show install uninstall update verify policy versions rollback doctor" -a "$tools"
complete -c orvanta-cli -n "__fish_seen_subcommand_from settings" -l language -x -a 'zh en system' -d 'Language of the window'
complete -c orvanta-cli -n "__fish_seen_subcommand_from policy" -l skip-version -x -d 'Do not offer this version'
complete -c orvanta-cli -n "__fish_seen_subcommand_from policy" -l clear-skip -d 'Offer the skipped version again'
complete -c orvanta-cli -n "__fish_seen_subcommand_from policy" -l ignore-updates -x -a 'true false' -d 'Offer no updates for this tool'
complete -c orvanta-cli -n "__fish_seen_subcommand_from policy" -l min-age-days -x -d 'Offer only versions this many days old'
complete -c orvanta-cli -n "__fish_seen_subcommand_from policy" -l auto-update -x -a 'on off' -d 'Let background checks install its updates'
complete -c orvanta-cli -n "__fish_seen_subcommand_from settings" -l background-checks -x -a 'on off' -d 'Check daily while the window is closed'
complete -c orvanta-cli -n "__fish_seen_subcommand_from settings" -l at-login -d 'Check once at each login instead'
complete -c orvanta-cli -n "__fish_seen_subcommand_from check" -l notify -d 'Tell the desktop of new offers'
complete -c orvanta-cli -n "__fish_seen_subcommand_from check" -l apply -d 'Install the offers that automatic updates allow'
complete -c orvanta-cli -n "__fish_seen_subcommand_from install uninstall" -l method -x -d 'Method number, counted from 1'
complete -c orvanta-cli -n "__fish_seen_subcommand_from install" -l version -x -d 'Install this version with npm'
complete -c orvanta-cli -n "__fish_seen_subcommand_from update" -l all -d 'Update every tool with an update offered'
complete -c orvanta-cli -n "__fish_seen_subcommand_from install uninstall update rollback apply" -l dry-run -d 'Print the plan and change nothing'
complete -c orvanta-cli -n "__fish_seen_subcommand_from history" -l limit -x -d 'How many tasks to list'
complete -c orvanta-cli -n "__fish_seen_subcommand_from history" -l open-folder -d 'Show the folder of the task logs'
complete -c orvanta-cli -n "__fish_seen_subcommand_from log" -a last -d 'The newest record'
complete -c orvanta-cli -n "__fish_seen_subcommand_from log" -a "(orvanta-cli --json history 2>/dev/null | string match -ar '\"record_id\":\"[^\"]*\"' | string replace -r '.*:\"(.*)\"' '\$1')"
