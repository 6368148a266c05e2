// A recording stand-in for the few OpenGL calls of model drawing: a test program
// that includes this header draws into `glCalls` instead of a GL context.
#pragma once

#include <GL/gl.h>

#include <string>
#include <vector>

namespace gltest {

// One recorded call: its name and its arguments.
struct Call {
  std::string name;
  double a = 0, b = 0, c = 0;
};

inline std::vector<Call> glCalls;

}  // namespace gltest

extern "C" {
void GLAPIENTRY glBegin(GLenum mode) { gltest::glCalls.push_back({"begin", (double)mode}); }
void GLAPIENTRY glEnd() { gltest::glCalls.push_back({"end"}); }
void GLAPIENTRY glNormal3fv(const GLfloat* n) { gltest::glCalls.push_back({"normal", n[0], n[1], n[2]}); }
void GLAPIENTRY glVertex3fv(const GLfloat* v) { gltest::glCalls.push_back({"vertex", v[0], v[1], v[2]}); }
}
