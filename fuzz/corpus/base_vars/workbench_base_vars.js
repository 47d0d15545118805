var WRInfo=new Array(2);
WRInfo[0]=new Array("SB 3000","2100999",3000,0,"Dach",2,0,0,0,0,1,0,0,0,0);
WRInfo[1]=new Array("KACO 2000","K-1",2000,0,"Garage",1,0,0,0,0,2,0,0,0,0);
