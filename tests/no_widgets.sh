#!/usr/bin/env bash
# Fails when a program that needs no display links a widget library: PROGRAM...
status=0
for program in "$@"; do
  if ldd "$program" | grep -E 'libQt6(Widgets|PrintSupport|OpenGLWidgets|Charts)' >/dev/null; then
    echo "$(basename "$program") links a widget library:"
    ldd "$program" | grep -E 'libQt6(Widgets|PrintSupport|OpenGLWidgets|Charts)'
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no widget library in: $(for p in "$@"; do basename "$p"; done | tr '\n' ' ')"
exit "$status"
