/*
 * Passes the command line unchanged to WrenlowMain::main, which does the rest.
 */
#include "shell/WrenlowMain.h"

int main(int argc, char** argv) { wrenlow::WrenlowMain::main(argc, argv); }
