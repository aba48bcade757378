// Placeholder so a library target exists before its first source file.
