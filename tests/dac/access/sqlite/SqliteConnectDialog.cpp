// The login dialog of the SQLite test provider.
#include "tests/dac/access/sqlite/SqliteConnectDialog.h"

namespace velmora::dac::testing {

const char16_t* const TSqliteConnectDialog::KeyPath = u"\\Software\\Velmora\\Test Provider\\";

}  // namespace velmora::dac::testing
