m[mi++]="05.07.17 12:05:00|1;2
not a minute line
