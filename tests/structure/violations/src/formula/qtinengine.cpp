// Qt in the engine.
#include <QString>
