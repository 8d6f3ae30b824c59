// The host of the program's precompiled Qt headers (fd_program_pch); it defines nothing.
