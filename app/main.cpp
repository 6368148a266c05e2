// invdyn: learns the inverse dynamics of a simulated robot arm online.
#include "app/driver.h"

int main(int argc, char** argv) { return QV::runDriver(argc, argv); }
