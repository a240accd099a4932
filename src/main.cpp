/*
 * Hands control to shell::run, which never returns.
 */
#include "src/lib/shell.h"

int main() { shell::run(); }
