// The form token: proof that a change request comes from a page this
// program gave to the same signed-in user.
//
// A token is the HMAC-SHA256 of the user name under the site's secret, in
// hexadecimal.  The secret is 32 random bytes kept, as 64 hexadecimal
// digits and a line feed, in ".vantora/web.secret" of the site, mode 0600;
// the first request that needs it creates it.  Another site, another
// user, or a page of another server gives another token, so a form posted
// from a foreign page is refused.  Persistent format: one line of 64
// lowercase hexadecimal digits; it must not change, or every open page
// loses its token.
#ifndef VTWEB_WEBTOKEN_H
#define VTWEB_WEBTOKEN_H

#include <string>

// Reads the secret of the site whose control directory is `cfgDir`,
// creating it when it does not exist yet.  Returns false (with the cause
// in `*why`) when it can be neither read nor made, or when the file is
// readable by others than its owner.
bool webLoadSecret(const std::string &cfgDir, std::string *secret, std::string *why);

// The token of `user` under `secret`.
std::string webToken(const std::string &secret, const std::string &user);

// Whether `token` is the token of `user`; the comparison takes the same
// time wherever the texts differ.  An empty user never has a valid token.
bool webTokenValid(const std::string &secret, const std::string &user, const std::string &token);

#endif
