/* A program that starts at its entry point itself: no function descriptor,
   no ABI version in its ELF flags, no symbol the loader needs. It writes one
   line and exits with status 0 through the Linux system calls. */
	.text
	.globl	_start
_start:
	bl	1f
	.ascii	"ran from e_entry\n"
	.balign	4
1:	mflr	4
	li	0,4
	li	3,1
	li	5,17
	sc
	li	0,1
	li	3,0
	sc
