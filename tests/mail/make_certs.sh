#!/bin/sh
# Test certificates: a CA, a server certificate for 127.0.0.1, and mail
# certificates for alice (address in subjectAltName and subject), bob (address
# in the subject only, kept as PKCS#12) and carol (address book only).
set -e
cd "$1"
cat > ext.cnf <<'CNF'
[server]
basicConstraints=CA:FALSE
subjectAltName=IP:127.0.0.1,DNS:localhost
extendedKeyUsage=serverAuth
[alice]
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=emailProtection
subjectAltName=email:alice@example.test
[person]
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=emailProtection
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Sollerin Test CA" 2>/dev/null
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$4" -days 2 -out "$1.pem" \
    -extfile ext.cnf -extensions "$3" 2>/dev/null
}
leaf server "/CN=127.0.0.1" server 11
leaf alice "/CN=Alice/emailAddress=alice@example.test" alice 12
leaf bob "/CN=Bob/emailAddress=bob@example.test" person 13
leaf carol "/CN=Carol/emailAddress=carol@example.test" person 14
mkdir -p data/my data/AddressBook
cat alice.pem alice.key > data/my/alice.pem
openssl pkcs12 -export -in bob.pem -inkey bob.key -passout pass: -out data/my/bob.p12
cp carol.pem data/AddressBook/carol.pem
