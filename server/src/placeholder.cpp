// Server library: filled in as the server is built.
