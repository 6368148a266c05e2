#!/bin/sh
# links_no_opengl.sh PROGRAM TARGET...: fails when one of the library targets is an
# OpenGL, GLU or GLUT one, when the program loads such a library, or when it asks
# for a gl, glu or glut function; prints what it found.
program=$1
shift
status=0
for target in "$@"; do
  case $target in
    OpenGL::* | GLUT::*) echo "links $target"; status=1 ;;
  esac
done
if ldd "$program" | grep -E 'lib(GL|GLU|GLX|OpenGL|glut)[.-]'; then status=1; fi
if nm -u "$program" | grep -E ' (gl|glu|glut)[A-Z]'; then status=1; fi
exit $status
