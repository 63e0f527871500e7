# bash completion for korvane-cli: its commands, each command's options, and file names where a
# command takes a file. Installed as /usr/share/bash-completion/completions/korvane-cli, which
# bash-completion loads the first time korvane-cli is completed.
_korvane_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    # The command is the first word that is not an option (only --help and --version come
    # before it).
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    local options
    case $command in
    "")
        mapfile -t COMPREPLY < <(compgen -W "export probe decipher inspect import --help --version" \
            -- "$cur")
        return
        ;;
    export) options="--from --to --out --server --port --timeout --source --help" ;;
    probe) options="--server --port --timeout --help" ;;
    decipher) options="--help" ;;
    inspect) options="--json --help" ;;
    import) options="--server --port --timeout --company --batch --dry-run --again --json --help" ;;
    *) return ;;
    esac

    case $prev in
    --out)
        compopt -o default 2>/dev/null  # file names, as readline completes them
        COMPREPLY=()
        return
        ;;
    --source)
        mapfile -t COMPREPLY < <(compgen -W "auto addon tally" -- "$cur")
        return
        ;;
    --from | --to | --server | --port | --timeout | --company | --batch)
        COMPREPLY=()  # a value of the user's own
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ $command == decipher || $command == inspect || $command == import ]]; then
        compopt -o default 2>/dev/null
        COMPREPLY=()
    else
        COMPREPLY=()
    fi
}
complete -F _korvane_cli korvane-cli
