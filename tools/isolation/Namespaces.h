#pragma once

namespace isolate {

// Moves the calling (single-threaded) process into a new user, network and mount namespace, with
// root mapped to the caller's user and group, and makes every mount in it private, so that
// nothing mounted later reaches the caller's tree.
//
// It believes no return value: after unshare it looks for itself whether its network namespace
// is another than the one it started in and whether its user namespace maps a single id (the
// caller's maps them all). Where either is not so, or any step fails, it exits 125 before the
// mount tree, routes or interfaces are touched.
void enterNamespaces();

}  // namespace isolate
