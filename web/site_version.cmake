# SPDX-License-Identifier: MIT
# Writes SITE/service_worker.js from TEMPLATE: the list of every file of the
# site with its SHA-256, and a version that is the hash of them all and of
# the worker's own text, so that a new build is a new cache.
# cmake -DSITE=... -DTEMPLATE=... -P site_version.cmake
file(GLOB_RECURSE files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files service_worker.js)
list(SORT files)
set(hashes "")
set(list "")
foreach(file IN LISTS files)
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  string(APPEND list "  ['./${file}', '${hash}'],\n")
endforeach()
file(SHA256 ${TEMPLATE} hash)
string(APPEND hashes "worker ${hash}\n")
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 MIC1_SITE_VERSION)
set(MIC1_SITE_FILES "${list}")
configure_file(${TEMPLATE} ${SITE}/service_worker.js @ONLY)
