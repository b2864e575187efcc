# For the layout checks: the line number of each hit of a file, in turn.
# REST holds the file's text from the end of the hit before (the whole file
# at first) and LINE that hit's line (1 at first); both move on to HIT, which
# must lie in REST.
macro(vx_move_to_hit rest line hit)
  string(FIND "${${rest}}" "${hit}" _vx_at)
  string(SUBSTRING "${${rest}}" 0 ${_vx_at} _vx_before)
  string(REGEX MATCHALL "\n" _vx_newlines "${_vx_before}")
  list(LENGTH _vx_newlines _vx_n)
  math(EXPR ${line} "${${line}} + ${_vx_n}")
  string(LENGTH "${hit}" _vx_len)
  math(EXPR _vx_at "${_vx_at} + ${_vx_len}")
  string(SUBSTRING "${${rest}}" ${_vx_at} -1 ${rest})
endmacro()
