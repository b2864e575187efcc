// The XYZ trajectory writer.
#include "output/xyzwriter.hpp"

#include <cstring>
#include <string_view>

#include "main/store.hpp"
#include "output/fields.hpp"
#include "util/channel.hpp"

namespace vx {

void writexyztraj() {
  const std::size_t natm = store.atoms();
  std::size_t k = 0;
  for (std::int32_t j = 1; j <= store.nstep; ++j) {
    char* p = data_out.reserve(12 + 1 + 36 + 1);
    p = put_int(p, store.natm, 12);
    *p++ = '\n';
    static constexpr std::string_view kComment = " Created by Veltranix, frame";
    std::memcpy(p, kComment.data(), kComment.size());
    p = put_int(p + kComment.size(), j, 8);
    *p++ = '\n';
    data_out.commit(p);
    for (std::size_t i = 0; i < natm; ++i, ++k) {
      char* q = data_out.reserve(39);
      q[0] = store.ATMNAME[i][0];
      q[1] = store.ATMNAME[i][1];
      q = put_fixed12_6(q + 2, store.ATMX[k]);
      q = put_fixed12_6(q, store.ATMY[k]);
      q = put_fixed12_6(q, store.ATMZ[k]);
      *q++ = '\n';
      data_out.commit(q);
    }
  }
}

}  // namespace vx
