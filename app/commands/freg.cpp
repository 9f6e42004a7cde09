// Entry point of the freg command.
#include "ApplicationMain.h"
#include "Freg.h"

int main(int argc, char** argv) {
    return Ardeno::runApplication<Ardeno::Freg>(argc, argv);
}
