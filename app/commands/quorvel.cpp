// Entry point of the quorvel command.
#include "ApplicationMain.h"
#include "Quorvel.h"

int main(int argc, char** argv) {
    return Ardeno::runApplication<Ardeno::Quorvel>(argc, argv);
}
