/*
 * Hands the command line to RunPicture and exits with its status.
 */
#include "picture/picture_app.h"

int main(int argc, char** argv) { return tavrin::picture::RunPicture(argc, argv); }
