#include "app/AppGlobals.h"

AppGlobals &globals() {
    static AppGlobals globals;
    return globals;
}
