#include "app/program.h"

int main(int argc, char** argv) { dropswap::RunProgramEntry(argc, argv); }
