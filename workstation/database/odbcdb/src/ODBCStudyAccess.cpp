// The study access list of the ODBC kind: one column of the study's row.

#include "SQLIndex.h"

namespace ws {

namespace odbc = platform::odbc;

bool SQLIndex::SetStudyAccessList(const char* studyUID, const std::string& list) {
    if (!IsDefinite(studyUID)) return false;
    try {
        odbc::Result result = Run("UPDATE St SET StAdmin = ? WHERE StInstUID = ?",
                                     {odbc::Value::Text(list), odbc::Value::Text(studyUID)});
        return result.affected != 0;
    } catch (const std::exception& error) {
        LogFailure("changing a study's access list", error);
        return false;
    }
}

}  // namespace ws
