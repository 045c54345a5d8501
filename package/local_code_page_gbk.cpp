/*
 * Reads text that is not UTF-8 as GBK, whatever the system, through DecodeGbk.
 */
#include "package/gbk_decoder.h"
#include "package/local_code_page.h"

namespace updater {

std::string LocalCodePageToUtf8(std::string_view bytes) {
    return DecodeGbk(bytes);
}

}  // namespace updater
