// A core file that breaks the layer rule in each way it can be broken; the core_layer
// check must name every line but the first.
#include "core/text/Allowed.h"
#include "Allowed.h"
#include "core/text/Missing.h"
#include "win32/base/WinText.h"
#include "../../app/FrmMain.h"
#include <windows.h>
#include <unistd.h>
#include <openssl/evp.h>
