# bash completion for zarvik-cli
_zarvik_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "run --version --help" -- "$cur")
    return
  fi
  case $prev in
    --defs|--memory|--json|--profile|--trace|--log-file)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --break|--steps|--max-steps)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--defs --memory --break --steps --max-steps --log --log-file --json --listing --profile --trace --help" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -X '!*.zv' -- "$cur"; compgen -d -- "$cur")
  fi
}
complete -o filenames -F _zarvik_cli zarvik-cli
