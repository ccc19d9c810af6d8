/*
 * Passes the command line unchanged to gsReplayMain, whose result becomes the exit status.
 */
#include "Host/Gs/GsReplay.h"

int main(int argc, char** argv) {
    return gsReplayMain(argc, argv);
}
