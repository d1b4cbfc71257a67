// Keeps a subsystem library a real static library before its first source file lands.
