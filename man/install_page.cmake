# SPDX-License-Identifier: MIT
# Writes a manual page as installed: the folder of the examples that its
# FILES and EXAMPLES name is the one under this install's prefix.
# cmake -DPAGE=in.1 -DOUT=out.1 -DSHARE_DIR=/usr/local/share/mic1 -P install_page.cmake
file(READ ${PAGE} text)
string(REPLACE "/usr/share/mic1" "${SHARE_DIR}" text "${text}")
file(WRITE ${OUT} "${text}")
