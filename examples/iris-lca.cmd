! Runs a latent class analysis of the iris measurements with the species
! as the classes (every measurement a partition of its own), writes the
! report and saves the project. A latent class model is not kept in the
! project file.
PROJECT iris-lca-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-lca.kvx
REPORT iris-lca-report.txt
