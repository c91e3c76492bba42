#include "driver/run.h"

int main(int argc, char** argv) { return RunVorl(argc, argv); }
