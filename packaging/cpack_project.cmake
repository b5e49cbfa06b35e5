# Read by cpack before it installs into its staging tree: the install step
# then leaves out the node's MSGID state file, which the package's postinst
# makes on the node (an upgrade must never replace it).
set(ENV{QUILLOX_PACKAGING} 1)
